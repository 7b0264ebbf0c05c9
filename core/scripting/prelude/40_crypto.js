  // `crypto` and `CryptoJS`: thin layers over the host's hashing and encoding functions.
  // Nothing is hashed or encoded here; host failures are thrown unchanged.

  function textOf(value) {
    return typeof value === "string" ? value : String(value);
  }

  // A digest's hex in the output encoding a `crypto` member was asked for.
  function digestOutput(hex, encoding) {
    if (encoding === "base64") return native.convert(hex, "hex", "base64");
    if (encoding === "binary" || encoding === "utf8") return native.convert(hex, "hex", "utf8");
    return hex;
  }

  // `crypto`, built on first use.
  const cryptoObject = lazyValue(() => {
    const crypto = {
      base64: (text) => native.convert(textOf(text), "utf8", "base64"),
      base64Encode: (text) => native.convert(textOf(text), "utf8", "base64"),
      base64Decode: (text) => native.convert(textOf(text), "base64", "utf8"),
      base64UrlEncode: (text) => native.convert(textOf(text), "utf8", "base64url"),
      base64UrlDecode: (text) => native.convert(textOf(text), "base64url", "utf8"),
      hexEncode: (text) => native.convert(textOf(text), "utf8", "hex"),
      hexDecode: (text) => native.convert(textOf(text), "hex", "utf8"),
      uuid: () => native.uuid(),
      randomUUID: () => native.uuid(),
      // 0, NaN or no count means 16 bytes; the count is clamped to 1..1024.
      randomHex: (count) => {
        const n = Number(count);
        return native.randomHex(n ? Math.min(Math.max(n, 1), 1024) : 16);
      },
    };
    for (const algorithm of ["md5", "sha1", "sha256", "sha512"]) {
      crypto[algorithm] = (data, encoding) => digestOutput(native.digest(algorithm, textOf(data), "utf8"), encoding);
      const hmacName = "hmac" + algorithm[0].toUpperCase() + algorithm.slice(1);
      crypto[hmacName] = (message, key, encoding) =>
        digestOutput(native.hmac(algorithm, textOf(message), "utf8", textOf(key), "utf8"), encoding);
    }
    return crypto;
  });
  defineLazyGlobal("crypto", cryptoObject);

  // `CryptoJS` (and `require("crypto-js")`), built on first use.
  const cryptoJs = lazyValue(() => {
    // The byte string of `CryptoJS`, held as lowercase hex text.
    class WordArray {
      #hex;
      constructor(hex) {
        this.#hex = hex;
      }
      static hexOf(wordArray) {
        return wordArray.#hex;
      }
      static isWordArray(value) {
        return typeof value === "object" && value !== null && #hex in value;
      }
      get sigBytes() {
        return this.#hex.length / 2;
      }
      toString(encoder) {
        return encoder ? encoder.stringify(this) : this.#hex;
      }
      // A new word array of both byte strings; neither is changed.
      concat(other) {
        return new WordArray(this.#hex + WordArray.hexOf(other));
      }
    }

    // An encoder between word arrays and texts in one of the host's encodings.
    function hostEncoder(encoding) {
      return {
        stringify: (wordArray) => native.convert(WordArray.hexOf(wordArray), "hex", encoding),
        parse: (text) => new WordArray(native.convert(textOf(text), encoding, "hex")),
      };
    }

    // A message or key as the host takes it: a word array's hex, or any other value's text.
    function hostInput(value) {
      return WordArray.isWordArray(value) ? [WordArray.hexOf(value), "hex"] : [textOf(value), "utf8"];
    }

    const Utf8 = hostEncoder("utf8");
    const CryptoJS = {
      enc: {
        Hex: {
          stringify: (wordArray) => WordArray.hexOf(wordArray),
          parse: (text) => new WordArray(textOf(text).toLowerCase()),
        },
        Base64: hostEncoder("base64"),
        Base64url: hostEncoder("base64url"),
        Utf8: Utf8,
        Latin1: Utf8,
      },
      lib: {
        WordArray: {
          random: (count) => new WordArray(native.randomHex(Number(count))),
          create: (hex) => new WordArray(hex === undefined ? "" : textOf(hex)),
        },
      },
    };
    for (const [name, algorithm] of [
      ["MD5", "md5"],
      ["SHA1", "sha1"],
      ["SHA256", "sha256"],
      ["SHA512", "sha512"],
    ]) {
      CryptoJS[name] = (message) => new WordArray(native.digest(algorithm, ...hostInput(message)));
      CryptoJS["Hmac" + name] = (message, key) =>
        new WordArray(native.hmac(algorithm, ...hostInput(message), ...hostInput(key)));
    }
    return CryptoJS;
  });
  defineLazyGlobal("CryptoJS", cryptoJs);
