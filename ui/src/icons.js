// Icons as SVG paths from the Material Design Icons package: only the ones used are bundled.
export {
  mdiMenu as menu,
  mdiCalculator as calculator,
  mdiFinance as finance,
  mdiTune as tune,
  mdiEye as eye,
  mdiEyeOff as eyeOff,
  mdiHome as home,
} from '@mdi/js'
