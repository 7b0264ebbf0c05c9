  // The class of assertions, the words of an assertion members of its prototype: getters
  // for the words that are read, methods for those that are called, each running its
  // check from `getters` or `methods` (55_assertions.js), or for the words that are read
  // and can be called, from `callables`. The class definition makes them all in one step,
  // with no call or descriptor per word: defining each word on the prototype one by one
  // cost a phase's first `expect` about 1.5 ms.
  function assertionClassOf(getters, methods, callables) {
    // Reading one of these words sets its flag and gives a function that runs the method
    // and carries every word of the assertion.
    function chained(assertion, flag, check) {
      const st = assertion[chainState];
      if (flag) st[flag] = true;
      const callable = function (...args) {
        check.apply(callable, args);
        return callable;
      };
      delete callable.length;
      delete callable.name;
      Object.setPrototypeOf(callable, Assertion.prototype);
      callable[chainState] = st;
      return callable;
    }

    class Assertion {
      constructor(subject, message) {
        this[chainState] = {
          subject: subject,
          message: message,
          negate: false,
          deep: false,
          own: false,
          nested: false,
          any: false,
          all: false,
          ordered: false,
          contains: false,
          doLength: false,
        };
      }

      // Chain words: they read as English and check nothing.
      get to() {
        return this;
      }
      get be() {
        return this;
      }
      get been() {
        return this;
      }
      get is() {
        return this;
      }
      get that() {
        return this;
      }
      get which() {
        return this;
      }
      get and() {
        return this;
      }
      get has() {
        return this;
      }
      get have() {
        return this;
      }
      get with() {
        return this;
      }
      get at() {
        return this;
      }
      get of() {
        return this;
      }
      get same() {
        return this;
      }
      get but() {
        return this;
      }
      get does() {
        return this;
      }
      get still() {
        return this;
      }
      get also() {
        return this;
      }

      // Flags for the words after them.
      get deep() {
        this[chainState].deep = true;
        return this;
      }
      get own() {
        this[chainState].own = true;
        return this;
      }
      get nested() {
        this[chainState].nested = true;
        return this;
      }
      get any() {
        const st = this[chainState];
        st.any = true;
        st.all = false;
        return this;
      }
      get all() {
        this[chainState].all = true;
        return this;
      }
      get ordered() {
        this[chainState].ordered = true;
        return this;
      }
      get not() {
        this[chainState].negate = !this[chainState].negate;
        return this;
      }

      // Getter assertions.
      get ok() {
        getters.ok(this[chainState]);
        return this;
      }
      get true() {
        getters.true(this[chainState]);
        return this;
      }
      get false() {
        getters.false(this[chainState]);
        return this;
      }
      get null() {
        getters.null(this[chainState]);
        return this;
      }
      get undefined() {
        getters.undefined(this[chainState]);
        return this;
      }
      get NaN() {
        getters.NaN(this[chainState]);
        return this;
      }
      get exist() {
        getters.exist(this[chainState]);
        return this;
      }
      get exists() {
        getters.exists(this[chainState]);
        return this;
      }
      get finite() {
        getters.finite(this[chainState]);
        return this;
      }
      get empty() {
        getters.empty(this[chainState]);
        return this;
      }
      get withBody() {
        getters.withBody(this[chainState]);
        return this;
      }
      get json() {
        getters.json(this[chainState]);
        return this;
      }
      get success() {
        getters.success(this[chainState]);
        return this;
      }
      get info() {
        getters.info(this[chainState]);
        return this;
      }
      get redirection() {
        getters.redirection(this[chainState]);
        return this;
      }
      get clientError() {
        getters.clientError(this[chainState]);
        return this;
      }
      get serverError() {
        getters.serverError(this[chainState]);
        return this;
      }
      get error() {
        getters.error(this[chainState]);
        return this;
      }
      get accepted() {
        getters.accepted(this[chainState]);
        return this;
      }
      get badRequest() {
        getters.badRequest(this[chainState]);
        return this;
      }
      get unauthorized() {
        getters.unauthorized(this[chainState]);
        return this;
      }
      get forbidden() {
        getters.forbidden(this[chainState]);
        return this;
      }
      get notFound() {
        getters.notFound(this[chainState]);
        return this;
      }
      get rateLimited() {
        getters.rateLimited(this[chainState]);
        return this;
      }

      // Methods, each followed by its other names.
      equal(...args) {
        methods.equal.apply(this, args);
        return this;
      }
      equals(...args) {
        methods.equal.apply(this, args);
        return this;
      }
      eq(...args) {
        methods.equal.apply(this, args);
        return this;
      }
      eql(...args) {
        methods.eql.apply(this, args);
        return this;
      }
      eqls(...args) {
        methods.eql.apply(this, args);
        return this;
      }
      above(...args) {
        methods.above.apply(this, args);
        return this;
      }
      gt(...args) {
        methods.above.apply(this, args);
        return this;
      }
      greaterThan(...args) {
        methods.above.apply(this, args);
        return this;
      }
      below(...args) {
        methods.below.apply(this, args);
        return this;
      }
      lt(...args) {
        methods.below.apply(this, args);
        return this;
      }
      lessThan(...args) {
        methods.below.apply(this, args);
        return this;
      }
      least(...args) {
        methods.least.apply(this, args);
        return this;
      }
      gte(...args) {
        methods.least.apply(this, args);
        return this;
      }
      greaterThanOrEqual(...args) {
        methods.least.apply(this, args);
        return this;
      }
      most(...args) {
        methods.most.apply(this, args);
        return this;
      }
      lte(...args) {
        methods.most.apply(this, args);
        return this;
      }
      lessThanOrEqual(...args) {
        methods.most.apply(this, args);
        return this;
      }
      within(...args) {
        methods.within.apply(this, args);
        return this;
      }
      closeTo(...args) {
        methods.closeTo.apply(this, args);
        return this;
      }
      approximately(...args) {
        methods.closeTo.apply(this, args);
        return this;
      }
      property(...args) {
        methods.property.apply(this, args);
        return this;
      }
      ownProperty(...args) {
        methods.ownProperty.apply(this, args);
        return this;
      }
      haveOwnProperty(...args) {
        methods.ownProperty.apply(this, args);
        return this;
      }
      nestedProperty(...args) {
        methods.nestedProperty.apply(this, args);
        return this;
      }
      keys(...args) {
        methods.keys.apply(this, args);
        return this;
      }
      key(...args) {
        methods.keys.apply(this, args);
        return this;
      }
      members(...args) {
        methods.members.apply(this, args);
        return this;
      }
      oneOf(...args) {
        methods.oneOf.apply(this, args);
        return this;
      }
      match(...args) {
        methods.match.apply(this, args);
        return this;
      }
      matches(...args) {
        methods.match.apply(this, args);
        return this;
      }
      string(...args) {
        methods.string.apply(this, args);
        return this;
      }
      instanceOf(...args) {
        methods.instanceOf.apply(this, args);
        return this;
      }
      instanceof(...args) {
        methods.instanceOf.apply(this, args);
        return this;
      }
      satisfy(...args) {
        methods.satisfy.apply(this, args);
        return this;
      }
      satisfies(...args) {
        methods.satisfy.apply(this, args);
        return this;
      }
      throw(...args) {
        methods.throw.apply(this, args);
        return this;
      }
      throws(...args) {
        methods.throw.apply(this, args);
        return this;
      }
      Throw(...args) {
        methods.throw.apply(this, args);
        return this;
      }
      status(...args) {
        methods.status.apply(this, args);
        return this;
      }
      header(...args) {
        methods.header.apply(this, args);
        return this;
      }
      body(...args) {
        methods.body.apply(this, args);
        return this;
      }
      jsonBody(...args) {
        methods.jsonBody.apply(this, args);
        return this;
      }
      jsonSchema(...args) {
        methods.jsonSchema.apply(this, args);
        return this;
      }
      responseTime(...args) {
        methods.responseTime.apply(this, args);
        return this;
      }

      // Words read like chain words that can also be called.
      get a() {
        return chained(this, null, callables.typeWord);
      }
      get an() {
        return chained(this, null, callables.typeWord);
      }
      get include() {
        return chained(this, "contains", callables.includeWord);
      }
      get includes() {
        return chained(this, "contains", callables.includeWord);
      }
      get contain() {
        return chained(this, "contains", callables.includeWord);
      }
      get contains() {
        return chained(this, "contains", callables.includeWord);
      }
      get length() {
        return chained(this, "doLength", callables.lengthWord);
      }
      get lengthOf() {
        return chained(this, "doLength", callables.lengthWord);
      }
    }
    return Assertion;
  }
