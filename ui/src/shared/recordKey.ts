// How the views tell saved records apart. A record is named by its reference
// id; old saves hold records without one (an atmosphere of a 2018 save has no
// ReferenceId), which are then told apart by their place in their list. Such a
// record can be shown but not edited: an edit names its record by id alone.

/** The record's key: its reference id, or its place in the list when it has none. The two forms never meet. */
export function recordKey(referenceId: string, index: number): string {
  return referenceId === '' ? `#${index}` : `id:${referenceId}`;
}

/** Can an edit name the record? Only by a reference id that is not empty. */
export function hasReferenceId(record: { reference_id: string }): boolean {
  return record.reference_id !== '';
}

/** The record a `recordKey` names: by id through `byId`, by place in `list` for a record without an id; null for none. */
export function recordByKey<T extends { reference_id: string }>(
  key: string | null,
  list: readonly T[],
  byId: ReadonlyMap<string, T>,
): T | null {
  if (key === null) return null;
  if (key.startsWith('id:')) return byId.get(key.slice(3)) ?? null;
  // A place names the record only while an id-less record is there: a new list may hold another.
  const record = list[Number(key.slice(1))];
  return record !== undefined && record.reference_id === '' ? record : null;
}

/** The places of the records without an id, for finding the key of such a record met elsewhere (a tree, a list of contents). */
export function placesWithoutId<T extends { reference_id: string }>(list: readonly T[]): Map<T, number> {
  const places = new Map<T, number>();
  list.forEach((record, i) => {
    if (record.reference_id === '') places.set(record, i);
  });
  return places;
}
