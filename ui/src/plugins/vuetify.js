import 'vuetify/styles'
import { createVuetify } from 'vuetify'
import { aliases, mdi } from 'vuetify/iconsets/mdi-svg'
import { ru } from 'vuetify/locale'

export default createVuetify({
  locale: { locale: 'ru', messages: { ru } },
  icons: { defaultSet: 'mdi', aliases, sets: { mdi } },
  theme: {
    defaultTheme: 'dark',
    themes: {
      dark: {
        dark: true,
        colors: {
          background: '#303030',
          surface: '#424242',
          primary: '#6ab53f',
          secondary: '#b0bec5',
          accent: '#8ebe7d',
          error: '#f36363',
          info: '#009688',
        },
      },
    },
  },
})
