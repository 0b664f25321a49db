// Collects the API viewer: the viewer's own files from swagger-ui-dist plus our page and start
// script, into <out>/doc beside the interface's <out>/dist.
import fs from 'node:fs'
import path from 'node:path'
import { fileURLToPath } from 'node:url'

const ui = path.dirname(path.dirname(fileURLToPath(import.meta.url)))
const out = process.env.VEROLIN_UI_OUT || path.join(ui, 'out')
const target = path.join(out, 'doc')
const viewer = path.join(ui, 'node_modules', 'swagger-ui-dist')

const fromViewer = [
  'swagger-ui-bundle.js',
  'swagger-ui-standalone-preset.js',
  'swagger-ui.css',
  'favicon-16x16.png',
  'favicon-32x32.png',
  'oauth2-redirect.html',
  'oauth2-redirect.js',
]
const ours = ['index.html', 'swagger-initializer.js']

fs.rmSync(target, { recursive: true, force: true })
fs.mkdirSync(target, { recursive: true })
for (const name of fromViewer) fs.copyFileSync(path.join(viewer, name), path.join(target, name))
for (const name of ours) fs.copyFileSync(path.join(ui, 'doc', name), path.join(target, name))
