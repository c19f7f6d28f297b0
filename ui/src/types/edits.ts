// The edits that the page queues and sends with `cmd_apply_edits`, in the
// form the command decodes: a `kind` and that kind's snake_case members.

export interface SetThingText {
  kind: 'SetThingText';
  reference_id: string;
  child: string;
  value: string;
}

export interface SetThingNestedText {
  kind: 'SetThingNestedText';
  reference_id: string;
  container: string;
  leaf: string;
  value: string;
}

export interface SetAtmosphereText {
  kind: 'SetAtmosphereText';
  reference_id: string;
  child: string;
  value: string;
}

/** The page sets exactly one of the two and sends the other as null. */
export interface SetWorldTime {
  kind: 'SetWorldTime';
  /** Sent as a JSON integer token, never through a float. */
  date_time_ticks: bigint | null;
  days_past: number | null;
}

export interface RestoreOresInBox {
  kind: 'RestoreOresInBox';
  x_min: number;
  x_max: number;
  y_min: number;
  y_max: number;
  z_min: number;
  z_max: number;
  allowed_ores: string[] | null;
}

export type Edit = SetThingText | SetThingNestedText | SetAtmosphereText | SetWorldTime | RestoreOresInBox;

/** How a view names one field when it reads back a queued value. */
export type FieldRef =
  | { kind: 'thing'; reference_id: string; child: string }
  | { kind: 'thingNested'; reference_id: string; container: string; leaf: string }
  | { kind: 'atmosphere'; reference_id: string; child: string };
