// The prelude's assertions, deep equality, schema checks and `_` compared with npm chai,
// node's isDeepStrictEqual, ajv and lodash: `node prelude_oracle.mjs`. The prelude files run
// here as the script host joins them, with a stand-in host object. Every row where the
// prelude is meant to differ from its reference says why in `differs`; such a row must
// differ, every other row must agree. Prints the disagreements and exits non-zero on any.
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { isDeepStrictEqual } from 'node:util';
import Ajv from 'ajv';
import * as chai from 'chai';
import lodash from 'lodash';

const preludeDir = join(dirname(fileURLToPath(import.meta.url)), '../../core/scripting/prelude');

// The files an ORDER file names, in its order.
function orderOf(dir) {
  return readFileSync(join(dir, 'ORDER'), 'utf8')
    .split('\n')
    .map((line) => line.replace(/#.*$/, '').trim())
    .filter((line) => line !== '');
}

// A prelude part's script: the files of its folder joined in their order.
function partText(part) {
  const dir = join(preludeDir, part);
  return orderOf(dir).map((file) => readFileSync(join(dir, file), 'utf8')).join('\n');
}

// Loads the prelude into a scope of its own and hands back the names under test.
function loadPrelude() {
  const files = orderOf(preludeDir).filter((line) => line !== '99_close.js');
  const text =
    files.map((file) => readFileSync(join(preludeDir, file), 'utf8')).join('\n') +
    '\nconst { collectSchemaErrors, expect, assert } = assertions();' +
    '\nglobal.exported = { deepEqual, getPath, collectSchemaErrors, expect, assert, lodash: lodash(), runTest, state };\n})(host);';
  const host = {
    __native: {
      sleep: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
      cancelSleep: () => {},
      // The utility and assertion libraries are scripts of their own, whose values build them.
      lodash: () => (0, eval)(partText('lodash')),
      assertions: () => (0, eval)(partText('assertions')),
    },
    __input_json: JSON.stringify({ phase: 'test', request: {}, vars: {}, response: null }),
    __response_body: '',
  };
  new Function('host', text)(host);
  return host.exported;
}

const prelude = loadPrelude();
const failures = [];
let rows = 0;

function check(table, name, ours, theirs, differs) {
  rows++;
  const same = isDeepStrictEqual(ours, theirs);
  if (same === Boolean(differs)) {
    failures.push({ table, name, ours, theirs, differs: differs || null });
  }
}

function passes(fn) {
  try {
    fn();
    return true;
  } catch {
    return false;
  }
}

// expect words: [label, fn(expect), differs].
const expectRows = [
  ['5 equal 5', (e) => e(5).to.equal(5)],
  ['5 not equal 5', (e) => e(5).not.equal(5)],
  ['5 not not equal 5', (e) => e(5).not.not.equal(5), 'a second not cancels the first'],
  ['"1" equal 1', (e) => e('1').to.equal(1)],
  ['{} equal {}', (e) => e({}).to.equal({})],
  ['deep equal objects', (e) => e({ a: [1, { b: 2 }] }).to.deep.equal({ a: [1, { b: 2 }] })],
  ['deep equal key order', (e) => e({ a: 1, b: 2 }).to.deep.equal({ b: 2, a: 1 })],
  ['eql array vs object', (e) => e([1]).to.eql({ 0: 1 })],
  ['eql 0 and -0', (e) => e(0).to.eql(-0)],
  ['eql NaN', (e) => e(NaN).to.eql(NaN)],
  ['eql dates', (e) => e(new Date(5)).to.eql(new Date(5))],
  ['eql sets', (e) => e(new Set([1, { a: 1 }])).to.eql(new Set([{ a: 1 }, 1]))],
  ['length above 2', (e) => e([1, 2, 3]).to.have.length.above(2)],
  ['not length above 2', (e) => e([1, 2, 3]).to.not.have.length.above(2)],
  ['lengthOf 3', (e) => e('abc').to.have.lengthOf(3)],
  ['length of a Map', (e) => e(new Map([[1, 2]])).to.have.length(1)],
  ['below', (e) => e(2).to.be.below(3)],
  ['at least equal', (e) => e(3).to.be.at.least(3)],
  ['at most', (e) => e(4).to.be.at.most(3)],
  ['gt lt', (e) => e(5).gt(4).and.lt(6)],
  ['within', (e) => e(5).to.be.within(5, 7)],
  ['length within', (e) => e([1]).to.have.length.within(2, 3)],
  ['closeTo', (e) => e(1.5).to.be.closeTo(1, 0.5)],
  ['closeTo outside', (e) => e(1.6).to.be.closeTo(1, 0.5)],
  ['a string', (e) => e('x').to.be.a('string')],
  ['an array', (e) => e([]).to.be.an('array')],
  ['array is not an object', (e) => e([]).to.be.an('object')],
  ['a null', (e) => e(null).to.be.a('null')],
  ['a date', (e) => e(new Date()).to.be.a('date')],
  ['a regexp', (e) => e(/x/).to.be.a('regexp')],
  ['an error', (e) => e(new TypeError('x')).to.be.an('error')],
  ['a map', (e) => e(new Map()).to.be.a('map')],
  ['a promise', (e) => e(Promise.resolve()).to.be.a('promise')],
  ['a Number, any case', (e) => e(1).to.be.a('Number')],
  ['include text', (e) => e('foobar').to.include('oba')],
  ['include number in text', (e) => e('a1').to.include(1)],
  ['include array', (e) => e([1, 2]).to.include(2)],
  ['include NaN', (e) => e([NaN]).to.include(NaN), 'arrays are searched with SameValueZero'],
  ['include object, not deep', (e) => e([{ a: 1 }]).to.include({ a: 1 })],
  ['deep include object', (e) => e([{ a: 1 }]).to.deep.include({ a: 1 })],
  ['include subset of object', (e) => e({ a: 1, b: 2 }).to.include({ a: 1 })],
  ['include wrong value', (e) => e({ a: 1, b: 2 }).to.include({ a: 2 })],
  ['include in a Set', (e) => e(new Set([1])).to.include(1)],
  ['include in a Map', (e) => e(new Map([['k', 'v']])).to.include('v')],
  ['contains', (e) => e([1, 2]).contains(3)],
  ['keys exact', (e) => e({ a: 1, b: 2 }).to.have.keys('a')],
  ['keys both', (e) => e({ a: 1, b: 2 }).to.have.keys(['a', 'b'])],
  ['include keys', (e) => e({ a: 1, b: 2 }).to.include.keys('a')],
  ['any keys', (e) => e({ a: 1, b: 2 }).to.have.any.keys('a', 'z')],
  ['all keys', (e) => e({ a: 1, b: 2 }).to.have.all.keys('a', 'b')],
  ['keys from an object', (e) => e({ a: 1, b: 2 }).to.have.keys({ a: 0, b: 0 })],
  ['Map keys', (e) => e(new Map([['a', 1]])).to.have.key('a')],
  ['members', (e) => e([1, 2, 3]).to.have.members([3, 2, 1])],
  ['members missing one', (e) => e([1, 2, 3]).to.have.members([3, 2])],
  ['include members', (e) => e([1, 2, 3]).to.include.members([3, 2])],
  ['ordered members', (e) => e([1, 2]).to.have.ordered.members([2, 1])],
  ['ordered include members', (e) => e([1, 2, 3]).to.include.ordered.members([1, 2])],
  ['members of objects', (e) => e([{ a: 1 }]).to.have.members([{ a: 1 }])],
  ['deep members', (e) => e([{ a: 1 }]).to.have.deep.members([{ a: 1 }])],
  ['property', (e) => e({ a: 1 }).to.have.property('a')],
  ['inherited property', (e) => e({}).to.have.property('toString')],
  ['own inherited property', (e) => e({}).to.have.own.property('toString')],
  ['ownProperty', (e) => e({ a: 1 }).to.have.ownProperty('a', 1)],
  ['property with value', (e) => e({ a: 1 }).to.have.property('a', 2)],
  ['property of undefined value', (e) => e({ a: undefined }).to.have.property('a', undefined)],
  ['text property', (e) => e('abc').to.have.property('length', 3)],
  ['nested property', (e) => e({ a: { b: 1 } }).to.have.nested.property('a.b', 1)],
  ['nested property brackets', (e) => e({ a: [{ b: 1 }] }).to.have.nested.property('a[0].b')],
  ['deep property', (e) => e({ a: { b: 1 } }).to.have.deep.property('a', { b: 1 })],
  ['property moves the subject', (e) => e({ a: { b: 1 } }).to.have.property('a').that.deep.equals({ b: 1 })],
  ['not property', (e) => e({ a: 1 }).to.not.have.property('b')],
  ['oneOf', (e) => e(2).to.be.oneOf([1, 2])],
  ['deep oneOf', (e) => e({ a: 1 }).to.be.deep.oneOf([{ a: 1 }])],
  ['match', (e) => e('abc').to.match(/b/)],
  ['string', (e) => e('abc').to.have.string('bc')],
  ['instanceOf', (e) => e([]).to.be.instanceOf(Array)],
  ['satisfy', (e) => e(3).to.satisfy((n) => n > 2)],
  ['throw', (e) => e(() => { throw new TypeError('boom'); }).to.throw()],
  ['throw a constructor', (e) => e(() => { throw new TypeError('boom'); }).to.throw(TypeError)],
  ['throw another constructor', (e) => e(() => { throw new TypeError('boom'); }).to.throw(RangeError)],
  ['throw a text', (e) => e(() => { throw new Error('boom'); }).to.throw('oo')],
  ['throw a pattern', (e) => e(() => { throw new Error('boom'); }).to.throw(/^b/)],
  ['throw with message', (e) => e(() => { throw new TypeError('boom'); }).to.throw(TypeError, 'bo')],
  ['nothing thrown', (e) => e(() => {}).to.throw()],
  ['not throw', (e) => e(() => {}).not.to.throw()],
  ['ok', (e) => e(1).to.be.ok],
  ['not ok', (e) => e('').to.be.ok],
  ['true', (e) => e(true).to.be.true],
  ['false', (e) => e(0).to.be.false],
  ['null', (e) => e(null).to.be.null],
  ['undefined', (e) => e(undefined).to.be.undefined],
  ['NaN', (e) => e(NaN).to.be.NaN],
  ['NaN text', (e) => e('x').to.be.NaN],
  ['exist', (e) => e(0).to.exist],
  ['not exist', (e) => e(null).to.not.exist],
  ['finite', (e) => e(Infinity).to.be.finite],
  ['empty text', (e) => e('').to.be.empty],
  ['empty abc', (e) => e('abc').to.be.empty],
  ['empty object', (e) => e({}).to.be.empty],
  ['empty Set', (e) => e(new Set()).to.be.empty],
  ['empty on 5', (e) => e(5).to.be.empty],
  ['not empty on 5', (e) => e(5).to.not.be.empty],
  ['length of null', (e) => e(null).to.not.have.length(1)],
  ['message prefix', (e) => e(1, 'count').to.equal(2)],
  ['words continue after include', (e) => e([1, 2]).to.include(1).and.not.include(3)],
  ['fail', (e) => e.fail('x')],
  // The other names of the words above.
  ['equals', (e) => e(1).equals(1)],
  ['eq', (e) => e(1).eq(2)],
  ['eqls', (e) => e([1]).eqls([1])],
  ['greaterThan', (e) => e(1).greaterThan(1)],
  ['greaterThanOrEqual', (e) => e(1).greaterThanOrEqual(1)],
  ['gte', (e) => e(0).gte(1)],
  ['lessThan', (e) => e(0).lessThan(1)],
  ['lessThanOrEqual', (e) => e(2).lessThanOrEqual(1)],
  ['lte', (e) => e(1).lte(1)],
  ['approximately', (e) => e(1.1).approximately(1, 0.2)],
  ['haveOwnProperty', (e) => e({ a: 1 }).to.haveOwnProperty('b')],
  ['key', (e) => e({ a: 1 }).to.have.key('a')],
  ['matches', (e) => e('abc').matches(/^a/)],
  ['instanceof', (e) => e({}).instanceof(Array)],
  ['satisfies', (e) => e(1).satisfies((n) => n > 0)],
  ['throws', (e) => e(() => 1).throws()],
  ['Throw', (e) => e(() => { throw new Error('x'); }).to.Throw(Error)],
  ['includes', (e) => e([1]).includes(1)],
  ['contain', (e) => e('abc').to.contain('d')],
  ['exists', (e) => e(undefined).exists],
  ['lengthOf then above', (e) => e('abc').to.have.lengthOf.above(2)],
  ['chain words', (e) => e(1).to.be.been.is.that.which.and.has.have.with.at.of.same.but.does.still.also.equal(1)],
];
for (const [name, fn, differs] of expectRows) {
  check('expect', name, passes(() => fn(prelude.expect)), passes(() => fn(chai.expect)), differs);
}

// assert functions: [label, fn(assert), differs].
const assertRows = [
  ['assert truthy', (a) => a(1)],
  ['assert falsy', (a) => a(0)],
  ['ok', (a) => a.ok('x')],
  ['isOk', (a) => a.isOk(0)],
  ['notOk', (a) => a.notOk(null)],
  ['isTrue', (a) => a.isTrue(1)],
  ['isFalse', (a) => a.isFalse(false)],
  ['equal loose', (a) => a.equal('1', 1)],
  ['notEqual', (a) => a.notEqual(1, 2)],
  ['strictEqual', (a) => a.strictEqual('1', 1)],
  ['notStrictEqual', (a) => a.notStrictEqual('1', 1)],
  ['deepEqual', (a) => a.deepEqual({ a: [1] }, { a: [1] })],
  ['notDeepEqual', (a) => a.notDeepEqual({ a: 1 }, { a: 1 })],
  ['include text', (a) => a.include('abc', 'b')],
  ['include array', (a) => a.include([1, 2], 3)],
  ['include object', (a) => a.include({ a: 1, b: 2 }, { b: 2 })],
  ['match', (a) => a.match('abc', /c$/)],
  ['typeOf', (a) => a.typeOf([], 'array')],
  ['typeOf upper case', (a) => a.typeOf('x', 'String'), 'the type name is compared without change of case'],
  ['lengthOf', (a) => a.lengthOf([1, 2], 2)],
  ['lengthOf Set', (a) => a.lengthOf(new Set([1]), 1)],
  ['property', (a) => a.property({ a: 1 }, 'a')],
  ['property inherited', (a) => a.property({}, 'toString')],
  ['property missing', (a) => a.property({ a: 1 }, 'b')],
  ['exists', (a) => a.exists(0)],
  ['exists null', (a) => a.exists(null)],
  ['fail', (a) => a.fail()],
];
for (const [name, fn, differs] of assertRows) {
  check('assert', name, passes(() => fn(prelude.assert)), passes(() => fn(chai.assert)), differs);
}

// deepEqual against isDeepStrictEqual: [label, a, b, differs].
const cyclicA = { n: 1 };
cyclicA.self = cyclicA;
const cyclicB = { n: 1 };
cyclicB.self = cyclicB;
const symbol = Symbol('s');
const deepRows = [
  ['0 and -0', 0, -0],
  ['NaN', NaN, NaN],
  ['array and object', [1], { 0: 1 }],
  ['key order', { a: 1, b: 2 }, { b: 2, a: 1 }],
  ['nested', { a: [1, { b: null }] }, { a: [1, { b: null }] }],
  ['text and number', '1', 1],
  ['dates', new Date(1), new Date(1)],
  ['other dates', new Date(1), new Date(2)],
  ['patterns', /a/g, /a/g],
  ['pattern flags', /a/g, /a/i],
  ['cycles', cyclicA, cyclicB],
  ['Maps', new Map([['a', 1]]), new Map([['a', 1]])],
  ['Map values', new Map([['a', 1]]), new Map([['a', 2]])],
  ['Sets of objects', new Set([{ a: 1 }, { a: 1 }]), new Set([{ a: 1 }, { b: 2 }])],
  ['Sets, matching members', new Set([{ a: 1 }, 2]), new Set([2, { a: 1 }])],
  ['missing and undefined key', { a: undefined }, { b: undefined }],
  ['class and plain object', new (class P { })(), {}],
  ['Map object keys', new Map([[{ k: 1 }, 1]]), new Map([[{ k: 1 }, 1]]), 'Map keys are compared as the Map compares them'],
  ['symbol keys', { [symbol]: 1 }, { [symbol]: 2 }, 'symbol keys are not looked at'],
];
for (const [name, a, b, differs] of deepRows) {
  check('deepEqual', name, prelude.deepEqual(a, b), isDeepStrictEqual(a, b), differs);
}

// Schema acceptance against ajv: [label, schema, value].
const ajv = new Ajv({ strict: false, validateFormats: false });
const person = {
  type: 'object',
  required: ['name'],
  properties: { name: { type: 'string', minLength: 1 }, age: { type: 'integer', minimum: 0 } },
  additionalProperties: false,
};
const schemaRows = [
  ['integer for 1.5', { type: 'integer', minimum: 5 }, 1.5],
  ['integer for 2.0', { type: 'integer' }, 2.0],
  ['number accepts integer', { type: 'number' }, 3],
  ['type list', { type: ['string', 'null'] }, null],
  ['array is not object', { type: 'object' }, []],
  ['enum', { enum: [1, 'a', { b: 1 }] }, { b: 1 }],
  ['enum miss', { enum: [1, 2] }, 3],
  ['const', { const: [1, 2] }, [1, 2]],
  ['const miss', { const: 'a' }, 'b'],
  ['minimum', { minimum: 2 }, 1],
  ['maximum', { maximum: 2 }, 2],
  ['exclusiveMinimum', { exclusiveMinimum: 2 }, 2],
  ['exclusiveMaximum', { exclusiveMaximum: 2 }, 1.5],
  ['multipleOf', { multipleOf: 3 }, 9],
  ['multipleOf miss', { multipleOf: 3 }, 10],
  ['minLength on a number', { minLength: 3 }, 5],
  ['maxLength', { maxLength: 2 }, 'abc'],
  ['pattern', { pattern: '^a+$' }, 'aaa'],
  ['pattern miss', { pattern: '^a+$' }, 'ab'],
  ['minItems', { minItems: 2 }, [1]],
  ['maxItems', { maxItems: 2 }, [1, 2]],
  ['uniqueItems', { uniqueItems: true }, [{ a: 1 }, { a: 1 }]],
  ['uniqueItems distinct', { uniqueItems: true }, [1, '1']],
  ['items', { items: { type: 'number' } }, [1, 'x']],
  ['tuple items', { items: [{ type: 'string' }, { type: 'number' }] }, ['a', 1, true]],
  ['tuple items miss', { items: [{ type: 'string' }, { type: 'number' }] }, [1]],
  ['required and extra', person, { nick: 'x' }],
  ['person', person, { name: 'Ann', age: 3 }],
  ['person age', person, { name: 'Ann', age: -1 }],
  ['additionalProperties schema', { additionalProperties: { type: 'number' } }, { a: 1, b: 'x' }],
  ['minProperties', { minProperties: 1 }, {}],
  ['allOf', { allOf: [{ minimum: 1 }, { maximum: 3 }] }, 2],
  ['allOf miss', { allOf: [{ minimum: 1 }, { maximum: 3 }] }, 4],
  ['anyOf', { anyOf: [{ type: 'string' }, { type: 'number' }] }, true],
  ['anyOf match', { anyOf: [{ type: 'string' }, { type: 'number' }] }, 1],
  ['oneOf both', { oneOf: [{ type: 'number' }, { type: 'integer' }] }, 1],
  ['oneOf one', { oneOf: [{ type: 'number' }, { type: 'integer' }] }, 1.5],
  ['not', { not: { type: 'string' } }, 'x'],
  ['false schema', false, 1],
  ['true schema', true, 1],
  ['nested', { properties: { user: { properties: { tags: { items: { type: 'string' } } } } } }, { user: { tags: ['a', 'b', 3] } }],
  ['unknown keywords ignored', { format: 'email', maxProperties: 0 }, 'not-an-email'],
];
for (const [name, schema, value] of schemaRows) {
  check('schema', name, prelude.collectSchemaErrors(value, schema).length === 0, ajv.validate(schema, value));
}

// `_` against lodash: [label, name, () => args, differs]. Results are compared as JSON.
const users = () => [
  { name: 'a', age: 30, active: true, status: 200 },
  { name: 'b', age: 20, active: false, status: 404 },
  { name: 'c', age: 30, active: true, status: 200 },
];
const lodashRows = [
  ['get path', 'get', () => [{ a: [{ b: 2 }] }, 'a[0].b']],
  ['get default', 'get', () => [{ a: 1 }, 'x.y', 'd']],
  ['get undefined value', 'get', () => [{ a: undefined }, 'a', 'd']],
  ['get inherited', 'get', () => [{}, 'constructor.name']],
  ['has toString', 'has', () => [{}, 'toString']],
  ['has nested', 'has', () => [{ a: { b: 1 } }, ['a', 'b']]],
  ['set a.0.b', 'set', () => [{}, 'a.0.b', 1]],
  ['set over a primitive', 'set', () => [{ a: 1 }, 'a.b', 2]],
  ['isEqual', 'isEqual', () => [{ a: [1] }, { a: [1] }]],
  ['isEqual 0 -0', 'isEqual', () => [0, -0], 'zero and minus zero differ'],
  ['clone', 'clone', () => [{ a: { b: 1 } }]],
  ['cloneDeep', 'cloneDeep', () => [{ a: [1, { b: new Date(0) }] }]],
  ['merge', 'merge', () => [{ a: { x: 1 }, l: [1, 2] }, { a: { y: 2 }, l: [3] }, null, { z: undefined }]],
  ['assign', 'assign', () => [{ a: 1 }, { b: 2 }, null, { a: 3 }]],
  ['defaults', 'defaults', () => [{ a: 1, b: undefined }, { a: 2, b: 2, c: 3 }]],
  ['pick', 'pick', () => [{ a: 1, b: 2, c: 3 }, ['a', 'c'], 'z']],
  ['pick a path', 'pick', () => [{ a: { b: 1 } }, 'a.b'], 'keys are not paths'],
  ['omit', 'omit', () => [{ a: 1, b: 2, c: 3 }, 'a', ['c']]],
  ['omit a path', 'omit', () => [{ a: { b: 1, c: 2 } }, 'a.b'], 'keys are not paths'],
  ['keys', 'keys', () => [{ a: 1, b: 2 }]],
  ['values', 'values', () => [{ a: 1, b: 2 }]],
  ['toPairs', 'toPairs', () => [{ a: 1 }]],
  ['fromPairs', 'fromPairs', () => [[['a', 1], ['b', 2]]]],
  ['mapValues path', 'mapValues', () => [{ x: { n: 1 }, y: { n: 2 } }, 'n']],
  ['mapKeys', 'mapKeys', () => [{ a: 1 }, (v, k) => k + v]],
  ['invert', 'invert', () => [{ a: 1, b: 1, c: 2 }]],
  ['map text', 'map', () => ['abc', (c) => c], 'a text is no collection for map'],
  ['map object', 'map', () => [{ a: 1, b: 2 }, (v, k) => k + v]],
  ['map path', 'map', () => [users(), 'name']],
  ['filter object shorthand', 'filter', () => [users(), { active: true }]],
  ['filter pair shorthand', 'filter', () => [users(), ['status', 200]]],
  ['reject', 'reject', () => [[1, 2, 3, 4], (n) => n % 2]],
  ['find', 'find', () => [users(), { age: 30 }]],
  ['findIndex', 'findIndex', () => [users(), (u) => u.age < 25]],
  ['reduce no start', 'reduce', () => [[1, 2, 3], (a, b) => a + b]],
  ['reduce start', 'reduce', () => [[1, 2, 3], (a, b) => a + b, 10]],
  ['reduce object', 'reduce', () => [{ a: 1, b: 2 }, (acc, v, k) => acc + k + v, '']],
  ['some text', 'some', () => ['abc', (c) => c === 'b']],
  ['every', 'every', () => [[2, 4], (n) => n % 2 === 0]],
  ['includes text', 'includes', () => ['abc', 'bc']],
  ['includes NaN', 'includes', () => [[NaN], NaN]],
  ['includes object value', 'includes', () => [{ a: 1 }, 1]],
  ['size Map', 'size', () => [new Map([[1, 1], [2, 2]])]],
  ['size number', 'size', () => [5]],
  ['isEmpty number', 'isEmpty', () => [5]],
  ['isEmpty Map', 'isEmpty', () => [new Map()]],
  ['uniq', 'uniq', () => [[1, 2, 1, NaN, NaN]]],
  ['uniqBy', 'uniqBy', () => [[2.1, 1.2, 2.3], Math.floor]],
  ['sortBy stable', 'sortBy', () => [users(), 'age']],
  ['sortBy two', 'sortBy', () => [users(), ['age', 'name']]],
  ['orderBy desc', 'orderBy', () => [users(), ['age', 'name'], ['desc', 'asc']]],
  ['groupBy', 'groupBy', () => [[1.1, 2.2, 1.3], Math.floor]],
  ['keyBy', 'keyBy', () => [users(), 'age']],
  ['countBy', 'countBy', () => [['one', 'two', 'three'], 'length']],
  ['partition', 'partition', () => [users(), 'active']],
  ['flatten', 'flatten', () => [[1, [2, [3]]]]],
  ['flattenDeep', 'flattenDeep', () => [[1, [2, [3, [4]]]]]],
  ['compact', 'compact', () => [[0, 1, '', null, 'a', NaN]]],
  ['chunk 2', 'chunk', () => [[1, 2, 3, 4, 5], 2]],
  ['chunk 0', 'chunk', () => [[1, 2, 3, 4, 5], 0], 'a size below 1 counts as 1'],
  ['zip', 'zip', () => [[1, 2], ['a']]],
  ['zipObject', 'zipObject', () => [['a', 'b'], [1]]],
  ['difference', 'difference', () => [[1, 2, 3, 4], [2], [4]]],
  ['intersection', 'intersection', () => [[1, 2, 2, 3], [2, 3], [3, 2]]],
  ['union', 'union', () => [[2], [1, 2]]],
  ['without', 'without', () => [[1, 2, 1, 3], 1, 3]],
  ['head', 'head', () => [[5, 6]]],
  ['last', 'last', () => [[5, 6]]],
  ['nth negative', 'nth', () => [[1, 2, 3], -1]],
  ['take', 'take', () => [[1, 2, 3], 2]],
  ['takeRight 0', 'takeRight', () => [[1, 2, 3], 0]],
  ['drop', 'drop', () => [[1, 2, 3]]],
  ['dropRight all', 'dropRight', () => [[1, 2, 3], 5]],
  ['range one', 'range', () => [4]],
  ['range down', 'range', () => [5, 1]],
  ['range step', 'range', () => [0, 10, 3]],
  ['range step 0', 'range', () => [0, 3, 0], 'a step of 0 gives the empty list'],
  ['times', 'times', () => [3, (i) => i * 2]],
  ['sum', 'sum', () => [[1, 2, 3]]],
  ['sum texts', 'sum', () => [['a', 'b']], 'the sum starts from 0'],
  ['sumBy', 'sumBy', () => [users(), 'age']],
  ['mean', 'mean', () => [[1, 2, 3, 4]]],
  ['min', 'min', () => [[3, 1, 2]]],
  ['max empty', 'max', () => [[]]],
  ['minBy', 'minBy', () => [users(), 'age']],
  ['maxBy', 'maxBy', () => [users(), 'age'], 'the last of the stably sorted list wins a tie'],
  ['clamp', 'clamp', () => [10, -5, 5]],
  ['inRange two', 'inRange', () => [3, 5]],
  ['inRange three', 'inRange', () => [3, 4, 2]],
  ['isPlainObject class', 'isPlainObject', () => [new (class Q { })()]],
  ['isPlainObject null proto', 'isPlainObject', () => [Object.create(null)]],
  ['isObject function', 'isObject', () => [() => 1]],
  ['isInteger', 'isInteger', () => [2.5]],
  ['isNaN boxed', 'isNaN', () => ['x']],
  ['camelCase', 'camelCase', () => ['hello world']],
  ['camelCase of fooBar-baz', 'camelCase', () => ['fooBar-baz']],
  ['snakeCase', 'snakeCase', () => ['fooBar']],
  ['kebabCase', 'kebabCase', () => ['Foo Bar']],
  ['startCase', 'startCase', () => ['--foo-bar--']],
  ['camelCase of capitals', 'camelCase', () => ['XMLHttpRequest'], 'words split by ASCII rules only'],
  ['kebabCase of accents', 'kebabCase', () => ['café au lait'], 'letters outside ASCII split words'],
  ['capitalize', 'capitalize', () => ['hELLO']],
  ['upperFirst', 'upperFirst', () => ['hello']],
  ['lowerFirst', 'lowerFirst', () => ['Hello']],
  ['trim', 'trim', () => ['  a  ']],
  ['trim characters', 'trim', () => ['-_-abc-_-', '_-']],
  ['trim a class range', 'trim', () => ['abc-xyz', 'a-c'], 'the characters keep their class meaning'],
  ['startsWith', 'startsWith', () => ['abc', 'b', 1]],
  ['endsWith', 'endsWith', () => ['abc', 'b', 2]],
  ['pad', 'pad', () => ['abc', 8, '-']],
  ['pad longer fill', 'pad', () => ['abc', 8, '_-']],
  ['padStart', 'padStart', () => ['5', 3, '0']],
  ['padEnd', 'padEnd', () => ['5', 3]],
  ['repeat', 'repeat', () => ['ab', 3]],
  ['split', 'split', () => ['a-b-c', '-', 2]],
  ['escape', 'escape', () => [`<a href="x">'&'</a>`]],
  ['toString null', 'toString', () => [null]],
  ['toNumber', 'toNumber', () => ['3.5']],
  ['identity', 'identity', () => [7]],
];
const asJson = (value) => JSON.stringify(value === undefined ? '(undefined)' : value);
for (const [name, fn, args, differs] of lodashRows) {
  check('lodash', name, asJson(prelude.lodash[fn](...args())), asJson(lodash[fn](...args())), differs);
}
const cycle = { a: [] };
cycle.a.push(cycle);
check('lodash', 'cloneDeep of a cycle', passes(() => prelude.lodash.cloneDeep(cycle)), passes(() => lodash.cloneDeep(cycle)),
  'no cycle detection: the copy ends with the stack limit');

if (failures.length > 0) {
  console.log(JSON.stringify(failures, null, 1));
  process.exit(1);
}
console.log(`${rows} rows agree`);
