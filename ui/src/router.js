import { createRouter, createWebHashHistory } from 'vue-router'
import { pageChanged } from './action'
import Connection from './views/Connection.vue'

// Pages live after "#" so the server only ever serves "/" and the assets.
const router = createRouter({
  history: createWebHashHistory(),
  routes: [
    { path: '/', name: 'connection', component: Connection },
    { path: '/registration', name: 'registration', component: () => import('./views/Registration.vue') },
    { path: '/report', name: 'report', component: () => import('./views/Report.vue') },
    { path: '/settings', name: 'settings', component: () => import('./views/PrinterSettings.vue') },
    { path: '/:pathMatch(.*)*', name: 'not-found', component: () => import('./views/NotFound.vue') },
  ],
})

// A page that was just navigated to takes only a person's clicks until it has settled.
router.afterEach(() => pageChanged())

export default router
