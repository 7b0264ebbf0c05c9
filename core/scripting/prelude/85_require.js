  // `require`: the four built-in modules, looked up by exact name.
  const uuidModule = { v4: () => native.uuid() };

  function requireModule(name) {
    switch (name) {
      case "lodash":
        return lodash();
      case "chai":
        return assertions().chaiModule;
      case "crypto-js":
        return cryptoJs();
      case "uuid":
        return uuidModule;
      default:
        throw new Error(
          "Module \"" + String(name) + "\" is not available in Corvanite scripts. " +
            "Built in: lodash, chai, crypto-js, uuid.",
        );
    }
  }
