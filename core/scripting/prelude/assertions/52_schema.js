  // Checks a value against a subset of JSON Schema, with one text per failed check.

  // The JSON Schema type of a value: whole numbers are "integer", other numbers "number".
  function schemaType(value) {
    if (value === null) return "null";
    if (Array.isArray(value)) return "array";
    if (typeof value === "number") return Number.isInteger(value) ? "integer" : "number";
    return typeof value;
  }

  function collectSchemaErrors(value, schema) {
    const errors = [];
    validateSchema(value, schema, "", errors);
    return errors;
  }

  // Appends the errors of `value` against `schema` to `errors`; `path` is the value's
  // location in the messages ("value" at the top). A failed type check hides the rest.
  function validateSchema(value, schema, path, errors) {
    const at = path === "" ? "value" : path;
    if (schema === true || schema === undefined) return;
    if (schema === false) {
      errors.push(at + " is not allowed");
      return;
    }
    if (schema === null || typeof schema !== "object") return;

    if (schema.type !== undefined) {
      const types = Array.isArray(schema.type) ? schema.type.map(String) : [String(schema.type)];
      const actual = schemaType(value);
      if (!types.includes(actual) && !(actual === "integer" && types.includes("number"))) {
        errors.push(at + " should be " + types.join(" or ") + " but is " + actual);
        return;
      }
    }
    if (Array.isArray(schema.enum) && !schema.enum.some((member) => deepEqual(member, value))) {
      errors.push(at + " should be one of " + inspect(schema.enum));
    }
    if (hasOwn(schema, "const") && !deepEqual(value, schema.const)) {
      errors.push(at + " should equal " + inspect(schema.const));
    }

    if (typeof value === "number") {
      if (schema.minimum !== undefined && value < schema.minimum) errors.push(at + " should be >= " + schema.minimum);
      if (schema.maximum !== undefined && value > schema.maximum) errors.push(at + " should be <= " + schema.maximum);
      if (typeof schema.exclusiveMinimum === "number" && value <= schema.exclusiveMinimum) {
        errors.push(at + " should be > " + schema.exclusiveMinimum);
      }
      if (typeof schema.exclusiveMaximum === "number" && value >= schema.exclusiveMaximum) {
        errors.push(at + " should be < " + schema.exclusiveMaximum);
      }
      if (schema.multipleOf !== undefined && schema.multipleOf !== 0 && value % schema.multipleOf !== 0) {
        errors.push(at + " should be a multiple of " + schema.multipleOf);
      }
    }

    if (typeof value === "string") {
      if (schema.minLength !== undefined && value.length < schema.minLength) {
        errors.push(at + " should have at least " + schema.minLength + " characters");
      }
      if (schema.maxLength !== undefined && value.length > schema.maxLength) {
        errors.push(at + " should have at most " + schema.maxLength + " characters");
      }
      if (schema.pattern !== undefined && schema.pattern !== "" && !new RegExp(schema.pattern).test(value)) {
        errors.push(at + " should match /" + schema.pattern + "/");
      }
    }

    if (Array.isArray(value)) {
      if (schema.minItems !== undefined && value.length < schema.minItems) {
        errors.push(at + " should have at least " + schema.minItems + " items");
      }
      if (schema.maxItems !== undefined && value.length > schema.maxItems) {
        errors.push(at + " should have at most " + schema.maxItems + " items");
      }
      if (schema.uniqueItems === true) {
        for (let i = 0; i < value.length; i++) {
          for (let j = i + 1; j < value.length; j++) {
            if (deepEqual(value[i], value[j])) errors.push(at + " items " + i + " and " + j + " are equal");
          }
        }
      }
      if (Array.isArray(schema.items)) {
        const count = Math.min(schema.items.length, value.length);
        for (let i = 0; i < count; i++) validateSchema(value[i], schema.items[i], at + "[" + i + "]", errors);
      } else if (schema.items !== undefined) {
        for (let i = 0; i < value.length; i++) validateSchema(value[i], schema.items, at + "[" + i + "]", errors);
      }
    }

    if (value !== null && typeof value === "object" && !Array.isArray(value)) {
      const keys = Object.keys(value);
      if (Array.isArray(schema.required)) {
        for (const name of schema.required) {
          if (!hasOwn(value, name)) errors.push(at + ' is missing required property "' + name + '"');
        }
      }
      const properties = schema.properties !== null && typeof schema.properties === "object" ? schema.properties : {};
      for (const name of Object.keys(properties)) {
        if (hasOwn(value, name)) validateSchema(value[name], properties[name], at + "." + name, errors);
      }
      const extra = schema.additionalProperties;
      if (extra !== undefined) {
        for (const key of keys) {
          if (hasOwn(properties, key)) continue;
          if (extra === false) errors.push(at + ' has unexpected property "' + key + '"');
          else if (extra !== null && typeof extra === "object") validateSchema(value[key], extra, at + "." + key, errors);
        }
      }
      if (schema.minProperties !== undefined && keys.length < schema.minProperties) {
        errors.push(at + " should have at least " + schema.minProperties + " properties");
      }
    }

    if (Array.isArray(schema.allOf)) {
      for (const sub of schema.allOf) validateSchema(value, sub, path, errors);
    }
    if (Array.isArray(schema.anyOf) && !schema.anyOf.some((sub) => collectSchemaErrors(value, sub).length === 0)) {
      errors.push(at + " does not match any allowed schema (anyOf)");
    }
    if (Array.isArray(schema.oneOf)) {
      const matching = schema.oneOf.filter((sub) => collectSchemaErrors(value, sub).length === 0).length;
      if (matching !== 1) errors.push(at + " should match exactly one schema (oneOf)");
    }
    if (schema.not !== undefined && collectSchemaErrors(value, schema.not).length === 0) {
      errors.push(at + ' should not match the "not" schema');
    }
  }
