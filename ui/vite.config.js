import path from 'node:path'
import { fileURLToPath } from 'node:url'
import { defineConfig } from 'vite'
import vue from '@vitejs/plugin-vue'
import vuetify from 'vite-plugin-vuetify'

const here = path.dirname(fileURLToPath(import.meta.url))
// The CMake build passes its own output folder; a plain `npm run build` writes to ui/out.
const out = process.env.VEROLIN_UI_OUT || path.join(here, 'out')

// The fontsource style sheets list a woff fallback next to each woff2 file; every browser the
// interface targets reads woff2, so dropping the fallback halves the embedded font data.
function woff2Only() {
  return {
    name: 'woff2-only',
    enforce: 'pre',
    transform(code, id) {
      if (!id.includes('@fontsource') || !id.endsWith('.css')) return null
      return code.replace(/,\s*url\([^)]*\.woff\) format\('woff'\)/g, '')
    },
  }
}

function assetFolder(name) {
  const ext = path.extname(name || '').toLowerCase()
  if (ext === '.css') return 'css'
  if (['.woff2', '.woff', '.ttf', '.eot'].includes(ext)) return 'fonts'
  return 'img'
}

export default defineConfig({
  base: '/',
  plugins: [vue(), vuetify({ autoImport: true }), woff2Only()],
  build: {
    outDir: path.join(out, 'dist'),
    emptyOutDir: true,
    assetsInlineLimit: 0,
    cssCodeSplit: true,
    sourcemap: false,
    reportCompressedSize: false,
    rollupOptions: {
      output: {
        entryFileNames: 'js/app.[hash].js',
        chunkFileNames: 'js/[name].[hash].js',
        assetFileNames: (info) => `${assetFolder(info.names?.[0] ?? info.name)}/[name].[hash][extname]`,
        manualChunks(id) {
          if (id.includes('node_modules')) return 'vendor'
        },
      },
    },
  },
})
