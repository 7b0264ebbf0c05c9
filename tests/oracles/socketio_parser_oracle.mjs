// socket.io-parser as the oracle of the Socket.IO packet codec. Reads a JSON array of
// cases {packet: {type, nsp, id?, data?}, text} from the file named on the command line
// and prints, per case, the parser's encoding of `packet` and its decoding of `text`.
import { readFileSync } from "node:fs";
import { Decoder, Encoder } from "socket.io-parser";

const cases = JSON.parse(readFileSync(process.argv[2], "utf8"));
const encoder = new Encoder();
const results = cases.map(({ packet, text }) => {
  const encoded = encoder.encode(packet);
  let decoded = null;
  let error = null;
  const decoder = new Decoder();
  decoder.on("decoded", (p) => {
    decoded = p;
  });
  try {
    decoder.add(text);
  } catch (e) {
    error = String(e.message);
  }
  return { encoded: encoded.length === 1 ? encoded[0] : null, decoded, error };
});
process.stdout.write(JSON.stringify(results));
