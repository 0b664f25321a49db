import 'vuetify/styles'
import { createVuetify } from 'vuetify'
import { aliases, mdi } from 'vuetify/iconsets/mdi-svg'
import { ru } from 'vuetify/locale'
import './focus.css'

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
          // Dark text on the green and the red: white on them reads at only 2.5:1 and 3.1:1.
          'on-primary': '#000000',
          secondary: '#b0bec5',
          accent: '#8ebe7d',
          error: '#f36363',
          'on-error': '#000000',
          info: '#009688',
        },
      },
    },
  },
})
