// Shapes of the JSON values the host answers, written once as data. A shape is
// at the same time its own wire description (exactly what the host prints for
// a result under `--commands`) and, through `Of<typeof shape>`, the TypeScript
// type of the value, so the two cannot drift apart.

/** A shape as plain JSON, in the host's own words. */
export type WireShape =
  | { readonly type: 'null' }
  | { readonly type: 'boolean' }
  | { readonly type: 'text' }
  | { readonly type: 'number' }
  | { readonly type: 'any' }
  | { readonly type: 'array'; readonly items: WireShape }
  | { readonly type: 'nullable'; readonly value: WireShape }
  | { readonly type: 'object'; readonly members: readonly WireMember[] };

/** One member of an object, in the order the host writes them. `optional`: the member may be absent. */
export interface WireMember {
  readonly name: string;
  readonly shape: WireShape;
  readonly optional: boolean;
}

declare const valueType: unique symbol;

/**
 * The wire description of values of type `Value`. The symbol member never
 * exists at run time: it only carries `Value` for `Of`.
 */
export type Shape<Value> = WireShape & { readonly [valueType]?: Value };

/** The TypeScript type of the values a shape describes. */
export type Of<S> = S extends Shape<infer Value> ? Value : never;

export const nullValue: Shape<null> = { type: 'null' };
export const boolean: Shape<boolean> = { type: 'boolean' };
export const text: Shape<string> = { type: 'text' };
/** A text the host limits to the given words: on the wire, a text like any other. */
export function textOf<Words extends string>(): Shape<Words> {
  return text as Shape<Words>;
}
/** Every JSON number, whatever width the host counts it in. */
export const number: Shape<number> = { type: 'number' };
/** A value of any JSON type, read by whoever receives it. */
export const anyValue: Shape<unknown> = { type: 'any' };

export function array<Item>(items: Shape<Item>): Shape<Item[]> {
  return { type: 'array', items };
}

/** The value, or JSON null. */
export function nullable<Value>(value: Shape<Value>): Shape<Value | null> {
  return { type: 'nullable', value };
}

/** Marks an object member that the host may leave out. */
export interface OptionalMember<Value> {
  readonly optional: Shape<Value>;
}

export function optional<Value>(shape: Shape<Value>): OptionalMember<Value> {
  return { optional: shape };
}

type MemberShapes = Record<string, Shape<unknown> | OptionalMember<unknown>>;

type OptionalNames<Members extends MemberShapes> = {
  [Name in keyof Members]: Members[Name] extends OptionalMember<unknown> ? Name : never;
}[keyof Members];

type MemberValue<Member> = Member extends OptionalMember<infer Value> ? Value : Of<Member>;

// Spelt out as one object type, so editors show the members rather than the mapping.
type Flat<T> = { [Key in keyof T]: T[Key] };

export type ObjectOf<Members extends MemberShapes> = Flat<
  { [Name in Exclude<keyof Members, OptionalNames<Members>>]: MemberValue<Members[Name]> } & {
    [Name in OptionalNames<Members>]?: MemberValue<Members[Name]>;
  }
>;

function isOptional(member: Shape<unknown> | OptionalMember<unknown>): member is OptionalMember<unknown> {
  return 'optional' in member;
}

/** An object whose members are written in the order given here, as the host writes them. */
export function object<const Members extends MemberShapes>(members: Members): Shape<ObjectOf<Members>> {
  return {
    type: 'object',
    members: Object.entries(members).map(([name, member]) =>
      isOptional(member) ? { name, shape: member.optional, optional: true } : { name, shape: member, optional: false },
    ),
  };
}
