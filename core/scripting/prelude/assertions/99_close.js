  return { expect: expect, assert: assert, chaiModule: chaiModule, collectSchemaErrors: collectSchemaErrors };
});
