// The page's only way to the native side. Every view calls the program's
// commands and the shell's operations through this module.
//
// invoke(name, args) resolves with the answer and rejects with the plain error
// text (a string, never an Error). A channel hands the native side's numbered
// messages to its handler once each and in number order, whatever order they
// arrive in. A resource is a native object held for the page under an id.

import { pageTurn, PartFailure, readColumnParts, readVeinColumns, type ColumnsAnswer } from './veinColumns';
import { decodeAnswer, encodeArgs } from './wire';

/** What one call comes back as. */
export type Wire = { ok: true; value: unknown } | { ok: false; error: string };

/** One delivery on a channel: message `index` as JSON text, or the end mark. */
export type ChannelItem = { id: number; index: number; json: string } | { id: number; end: number };

export interface Transport {
  /** Sends one call whose body is the JSON arguments. */
  send(name: string, body: string): Promise<Wire>;
  /** Registers the receiver of channel deliveries. */
  attach(receiver: (item: ChannelItem) => void): void;
}

/** The receiver that the shell's start-up script puts into every page. */
export interface NativeHost {
  attach(receiver: (item: ChannelItem) => void): void;
  /** The commands whose answers the page fetches as columns, as the native side's table names them. */
  readonly columnCommands?: readonly string[];
}

declare global {
  interface Window {
    __quillmoor?: NativeHost;
  }
}

/** The plain text of anything a call failed with. */
export function errorText(reason: unknown): string {
  if (typeof reason === 'string') return reason;
  if (reason instanceof Error) return reason.message;
  return String(reason);
}

const channelRefPrefix = '__channel__:';

export class Channel<T = unknown> {
  readonly id: number;
  onmessage: (message: T) => void;
  #next = 0;
  #held = new Map<number, T>();
  #end: number | null = null;
  #closed = false;
  #release: () => void;

  constructor(id: number, onmessage: (message: T) => void, release: () => void) {
    this.id = id;
    this.onmessage = onmessage;
    this.#release = release;
  }

  /** True once every message up to the end mark has gone out. */
  get closed(): boolean {
    return this.#closed;
  }

  /** Message `index` arrived. */
  receive(index: number, message: T): void {
    if (this.#closed || index < this.#next || this.#held.has(index)) return;
    if (this.#end !== null && index >= this.#end) return;
    if (index !== this.#next) {
      this.#held.set(index, message);
      return;
    }
    this.#emit(message);
    while (this.#held.has(this.#next)) {
      const held = this.#held.get(this.#next) as T;
      this.#held.delete(this.#next);
      this.#emit(held);
    }
    this.#settle();
  }

  /** The end mark arrived: `end` is the number after the last message. */
  finish(end: number): void {
    if (this.#closed || this.#end !== null) return;
    this.#end = end;
    for (const index of this.#held.keys()) if (index >= end) this.#held.delete(index);
    this.#settle();
  }

  /** How the channel travels inside a call's arguments. */
  toJSON(): string {
    return `${channelRefPrefix}${this.id}`;
  }

  #emit(message: T): void {
    this.#next += 1;
    try {
      this.onmessage(message);
    } catch (error) {
      // A failing handler must not stall the messages behind it.
      console.error('channel handler failed:', error);
    }
  }

  #settle(): void {
    if (this.#end === null || this.#next < this.#end) return;
    this.#closed = true;
    this.#held.clear();
    this.#release();
  }
}

export class Bridge {
  #transport: Transport;
  #channels = new Map<number, Channel<unknown>>();
  #nextChannel = 1;

  constructor(transport: Transport) {
    this.#transport = transport;
    transport.attach((item) => this.#route(item));
  }

  invoke<T = unknown>(name: string, args: object = {}): Promise<T> {
    let body: string;
    try {
      // Tick counts are bigint and go out as integer tokens.
      body = encodeArgs(args);
    } catch (error) {
      return Promise.reject(errorText(error));
    }
    let sent: Promise<Wire>;
    try {
      sent = this.#transport.send(name, body);
    } catch (error) {
      return Promise.reject(errorText(error));
    }
    return sent.then(
      (wire) => (wire.ok ? (wire.value as T) : Promise.reject(wire.error)),
      (error: unknown) => Promise.reject(errorText(error)),
    );
  }

  channel<T = unknown>(onmessage: (message: T) => void): Channel<T> {
    const id = this.#nextChannel++;
    const channel = new Channel<T>(id, onmessage, () => this.#channels.delete(id));
    this.#channels.set(id, channel as Channel<unknown>);
    return channel;
  }

  /** The number of channels still waiting for messages. */
  get openChannels(): number {
    return this.#channels.size;
  }

  resource(rid: number): Resource {
    return new Resource(this, rid);
  }

  #route(item: ChannelItem): void {
    const channel = this.#channels.get(item.id);
    if (!channel) return;
    if ('end' in item) {
      channel.finish(item.end);
      return;
    }
    let message: unknown;
    try {
      message = JSON.parse(item.json);
    } catch (error) {
      console.error('channel message is not JSON:', error);
      return;
    }
    channel.receive(item.index, message);
  }
}

/** A native object kept for the page; close() releases it. */
export class Resource {
  readonly rid: number;
  #bridge: Bridge;

  constructor(bridge: Bridge, rid: number) {
    this.#bridge = bridge;
    this.rid = rid;
  }

  close(): Promise<void> {
    return this.#bridge.invoke<null>('resources.close', { rid: this.rid }).then(() => undefined);
  }
}

/**
 * Calls go to the program's own origin: POST /__invoke/<name>, or
 * /__columns/<name> for the commands that the host names as answering in
 * columns. Without a host every call is a JSON one.
 */
export function fetchTransport(
  fetchFn: typeof fetch = (input, init) => globalThis.fetch(input, init),
  host: NativeHost | undefined = typeof window === 'undefined' ? undefined : window.__quillmoor,
): Transport {
  const columnCommands: ReadonlySet<string> = new Set(host?.columnCommands ?? []);
  return {
    async send(name, body) {
      const columns = columnCommands.has(name);
      const route = columns ? '__columns' : '__invoke';
      const post = (path: string, args: string) =>
        fetchFn(path, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: args });
      const response = await post(`/${route}/${encodeURIComponent(name)}`, body);
      // Millions of simulated veins come as columns, never as one JSON text.
      if (columns && response.ok) {
        let bytes: ColumnsAnswer;
        try {
          bytes = await readColumnParts(response, (id, from) => post(`/__columns/${encodeURIComponent(name)}/${id}/${from}`, '{}'));
        } catch (error) {
          if (error instanceof PartFailure) return { ok: false, error: error.message };
          throw error;
        }
        const value = readVeinColumns(bytes);
        // Handed over in a task of its own, as a decoded answer is: what
        // the page builds from millions of veins is work enough for one.
        await pageTurn();
        return { ok: true, value };
      }
      // Read as text: answers with tick counts keep them exact (wire.ts).
      if (response.ok) {
        const text = await response.text();
        const value = decodeAnswer(name, text);
        // Handed over in a task of its own: decoding a big answer (the
        // terrain's megabyte) and what the page then builds from it would
        // otherwise hold the main thread in one stretch.
        await pageTurn();
        return { ok: true, value };
      }
      return { ok: false, error: await response.text() };
    },
    attach(receiver) {
      host?.attach(receiver);
    },
  };
}

let shared: Bridge | null = null;

/** The page's one bridge to the native side, made at first use. */
export function nativeBridge(): Bridge {
  shared ??= new Bridge(fetchTransport());
  return shared;
}

/** Calls the native command `name`: how the page, or a test's stand-in, reaches the native side. */
export type Invoke = <T>(name: string, args?: object) => Promise<T>;

export function invoke<T = unknown>(name: string, args: object = {}): Promise<T> {
  return nativeBridge().invoke<T>(name, args);
}
