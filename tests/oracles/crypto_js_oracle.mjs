// crypto-js as a reference for the script crypto tests: `node crypto_js_oracle.mjs FILE`
// runs the script in FILE with `CryptoJS` bound to crypto-js and prints the array that the
// script leaves in `out`, as JSON.
import { readFileSync } from 'node:fs';
import CryptoJS from 'crypto-js';

const script = readFileSync(process.argv[2], 'utf8');
const out = new Function('CryptoJS', `${script}\nreturn out;`)(CryptoJS);
process.stdout.write(JSON.stringify(out));
