import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { describe, expect, it, vi } from 'vitest';
import { columnsRow, simulatedAnswer, veinColumnsBytes } from '../testing/veinColumns';
import { vein } from '../testing/veinRows';
import type { SimulatedVeins } from '../types/answers';
import { Bridge, type ChannelItem, type NativeHost, type Transport, type Wire, fetchTransport } from './bridge';

/** A transport that records calls and answers from a script of replies. */
class FakeTransport implements Transport {
  calls: { name: string; args: unknown }[] = [];
  receiver: ((item: ChannelItem) => void) | null = null;
  answer: (name: string, body: string) => Promise<Wire> = () => Promise.resolve({ ok: true, value: null });

  send(name: string, body: string): Promise<Wire> {
    this.calls.push({ name, args: JSON.parse(body) });
    return this.answer(name, body);
  }

  attach(receiver: (item: ChannelItem) => void): void {
    this.receiver = receiver;
  }

  message(id: number, index: number, value: unknown): void {
    this.receiver?.({ id, index, json: JSON.stringify(value) });
  }

  end(id: number, end: number): void {
    this.receiver?.({ id, end });
  }
}

/** What a rejected promise rejected with. */
async function rejection(promise: Promise<unknown>): Promise<unknown> {
  try {
    await promise;
  } catch (reason) {
    return reason;
  }
  throw new Error('the promise resolved');
}

const tricky = 'quote " backslash \\ separator \u2028 end </script>';

describe('invoke', () => {
  it('resolves with the answer, null included, and sends the arguments as JSON', async () => {
    const transport = new FakeTransport();
    transport.answer = (name) =>
      Promise.resolve({ ok: true, value: name === 'cmd_discover_saves' ? { installs: [], saves: [] } : null });
    const bridge = new Bridge(transport);
    await expect(bridge.invoke('cmd_discover_saves')).resolves.toEqual({ installs: [], saves: [] });
    await expect(bridge.invoke('cmd_load_world', { savePath: 'C:\\saves\\a.save' })).resolves.toBeNull();
    expect(transport.calls).toEqual([
      { name: 'cmd_discover_saves', args: {} },
      { name: 'cmd_load_world', args: { savePath: 'C:\\saves\\a.save' } },
    ]);
  });

  it.each([
    ['a command failure', () => Promise.resolve<Wire>({ ok: false, error: tricky }), tricky],
    ['a refusal', () => Promise.resolve<Wire>({ ok: false, error: 'Command window.close not allowed by ACL' }),
      'Command window.close not allowed by ACL'],
    ['a transport Error', () => Promise.reject(new TypeError('Load failed')), 'Load failed'],
    ['a transport that throws', () => { throw new Error('no bridge'); }, 'no bridge'],
    ['a non-Error rejection', () => Promise.reject(42), '42'],
  ])('rejects with the plain text of %s', async (_label, answer, text) => {
    const transport = new FakeTransport();
    transport.answer = answer as FakeTransport['answer'];
    const reason = await rejection(new Bridge(transport).invoke('cmd_x'));
    expect(typeof reason).toBe('string');
    expect(reason).toBe(text);
  });

  it('rejects with text when the arguments cannot be sent', async () => {
    const transport = new FakeTransport();
    const circular: Record<string, unknown> = {};
    circular.self = circular;
    const reason = await rejection(new Bridge(transport).invoke('cmd_x', circular));
    expect(typeof reason).toBe('string');
    expect(transport.calls).toEqual([]);
  });
});

describe('channels', () => {
  type Arrival = ['message', number] | ['end', number];
  const cases: { name: string; arrivals: Arrival[]; delivered: number[]; released: boolean }[] = [
    { name: 'in order', arrivals: [['message', 0], ['message', 1], ['message', 2], ['end', 3]], delivered: [0, 1, 2], released: true },
    { name: 'reversed', arrivals: [['message', 2], ['message', 1], ['message', 0], ['end', 3]], delivered: [0, 1, 2], released: true },
    { name: 'end mark first', arrivals: [['end', 3], ['message', 2], ['message', 0], ['message', 1]], delivered: [0, 1, 2], released: true },
    { name: 'duplicates once', arrivals: [['message', 1], ['message', 1], ['message', 0], ['message', 0], ['end', 2]], delivered: [0, 1], released: true },
    { name: 'gap holds later messages', arrivals: [['message', 0], ['message', 2], ['message', 3]], delivered: [0], released: false },
    { name: 'no end mark keeps it open', arrivals: [['message', 0], ['message', 1]], delivered: [0, 1], released: false },
    { name: 'end with a missing message waits', arrivals: [['message', 0], ['end', 2]], delivered: [0], released: false },
    { name: 'past the end is dropped', arrivals: [['message', 0], ['message', 5], ['end', 1], ['message', 1]], delivered: [0], released: true },
    { name: 'empty channel', arrivals: [['end', 0]], delivered: [], released: true },
  ];

  it.each(cases)('delivers each message once, in number order: $name', ({ arrivals, delivered, released }) => {
    const transport = new FakeTransport();
    const bridge = new Bridge(transport);
    const seen: number[] = [];
    const channel = bridge.channel<{ n: number }>((message) => seen.push(message.n));
    for (const [kind, number] of arrivals) {
      if (kind === 'message') transport.message(channel.id, number, { n: number });
      else transport.end(channel.id, number);
    }
    expect(seen).toEqual(delivered);
    expect(channel.closed).toBe(released);
    expect(bridge.openChannels).toBe(released ? 0 : 1);
  });

  it('releases once the end and every earlier message arrived, and ignores what comes later', () => {
    const transport = new FakeTransport();
    const bridge = new Bridge(transport);
    const seen: string[] = [];
    const channel = bridge.channel<string>((m) => seen.push(m));
    transport.message(channel.id, 0, 'a');
    transport.end(channel.id, 3);
    transport.message(channel.id, 2, 'c');
    expect(bridge.openChannels).toBe(1);
    transport.message(channel.id, 1, 'b');
    expect(seen).toEqual(['a', 'b', 'c']);
    expect(bridge.openChannels).toBe(0);
    transport.message(channel.id, 3, 'late');
    transport.message(channel.id, 0, 'again');
    expect(seen).toEqual(['a', 'b', 'c']);
  });

  it('keeps channels apart and skips a failing handler without stalling', () => {
    const transport = new FakeTransport();
    const bridge = new Bridge(transport);
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const first: number[] = [];
    const second: number[] = [];
    const a = bridge.channel<number>((n) => {
      if (n === 0) throw new Error('handler broke');
      first.push(n);
    });
    const b = bridge.channel<number>((n) => second.push(n));
    transport.message(a.id, 1, 1);
    transport.message(b.id, 0, 10);
    transport.message(a.id, 0, 0);
    expect(first).toEqual([1]);
    expect(second).toEqual([10]);
    expect(errors).toHaveBeenCalledOnce();
    errors.mockRestore();
  });

  it('travels inside the arguments as a reference', async () => {
    const transport = new FakeTransport();
    const bridge = new Bridge(transport);
    const channel = bridge.channel(() => {});
    await bridge.invoke('updater.download_and_install', { rid: 3, onEvent: channel });
    expect(transport.calls[0].args).toEqual({ rid: 3, onEvent: `__channel__:${channel.id}` });
  });
});

describe('resources', () => {
  it('are released by id through the shell', async () => {
    const transport = new FakeTransport();
    const bridge = new Bridge(transport);
    await expect(bridge.resource(7).close()).resolves.toBeUndefined();
    expect(transport.calls).toEqual([{ name: 'resources.close', args: { rid: 7 } }]);
  });

  it('reject with the shell text when the id is unknown', async () => {
    const transport = new FakeTransport();
    transport.answer = () => Promise.resolve({ ok: false, error: 'resource id 9 is invalid' });
    await expect(new Bridge(transport).resource(9).close()).rejects.toBe('resource id 9 is invalid');
  });
});

describe('the native transport', () => {
  it('posts to the own origin and reads answers and failures as sent', async () => {
    const requests: { url: string; init?: RequestInit }[] = [];
    const fakeFetch = async (url: RequestInfo | URL, init?: RequestInit): Promise<Response> => {
      requests.push({ url: String(url), init });
      if (String(url).endsWith('fail')) return new Response(tricky, { status: 400 });
      return new Response(JSON.stringify({ text: tricky }), { status: 200 });
    };
    const bridge = new Bridge(fetchTransport(fakeFetch as typeof fetch, undefined));
    await expect(bridge.invoke('cmd_ok', { savePath: tricky })).resolves.toEqual({ text: tricky });
    await expect(bridge.invoke('cmd_fail')).rejects.toBe(tricky);
    expect(requests[0].url).toBe('/__invoke/cmd_ok');
    expect(requests[0].init?.method).toBe('POST');
    expect(JSON.parse(String(requests[0].init?.body))).toEqual({ savePath: tricky });
    await bridge.invoke('a b/c').catch(() => {});
    expect(requests[2].url).toBe('/__invoke/a%20b%2Fc');
  });

  it('keeps tick counts exact both ways', async () => {
    const bodies: string[] = [];
    const fakeFetch = async (_url: RequestInfo | URL, init?: RequestInit): Promise<Response> => {
      bodies.push(String(init?.body));
      return new Response('{"meta":{"date_time_ticks":133794627166458378,"days_past":42}}', { status: 200 });
    };
    const bridge = new Bridge(fetchTransport(fakeFetch as typeof fetch, undefined));
    await expect(bridge.invoke('cmd_load_world', { savePath: 'x' })).resolves.toEqual({
      meta: { date_time_ticks: 133794627166458378n, days_past: 42 },
    });
    await bridge.invoke('cmd_apply_edits', {
      edits: [{ kind: 'SetWorldTime', date_time_ticks: 133794627166458378n, days_past: null }],
    });
    expect(bodies[1]).toBe('{"edits":[{"kind":"SetWorldTime","date_time_ticks":133794627166458378,"days_past":null}]}');
  });

  it('reads the simulated veins part by part from their own route, and fails with the text of a part refused', async () => {
    const answer = simulatedAnswer([vein({ world_x: 3, world_z: -4, ore_name: 'Iron' }), vein({ world_x: 9, world_z: 2, ore_name: 'Gold' })]);
    const bytes = new Uint8Array(veinColumnsBytes(answer, 1024));
    const urls: string[] = [];
    let refuse = false;
    const fakeFetch = async (url: RequestInfo | URL): Promise<Response> => {
      urls.push(String(url));
      const from = Number(String(url).split('/').pop());
      if (String(url) === '/__columns/cmd_get_simulated_veins') {
        const later = Array.from({ length: Math.ceil(bytes.length / 64) - 1 }, (_, k) => 64 * (k + 1));
        return new Response(bytes.slice(0, 64), { headers: { 'X-Quillmoor-Columns': ['3', bytes.length, ...later].join(' ') } });
      }
      if (refuse) return new Response('The simulated veins are no longer held', { status: 404 });
      return new Response(bytes.slice(from, from + 64));
    };
    const host: NativeHost = { attach() {}, columnCommands: ['cmd_get_simulated_veins'] };
    const bridge = new Bridge(fetchTransport(fakeFetch as typeof fetch, host));
    const veins = await bridge.invoke<SimulatedVeins>('cmd_get_simulated_veins');
    // Both rows lie in cells of their own order, so row 1 stays row 1.
    expect(columnsRow(veins.veins, 1)).toEqual(answer.veins[1]);
    expect(urls.slice(0, 3)).toEqual(['/__columns/cmd_get_simulated_veins', '/__columns/cmd_get_simulated_veins/3/64', '/__columns/cmd_get_simulated_veins/3/128']);
    expect(urls).toHaveLength(Math.ceil(bytes.length / 64));
    refuse = true;
    await expect(bridge.invoke('cmd_get_simulated_veins')).rejects.toBe('The simulated veins are no longer held');
  });

  it('rejects with text when an answer is not JSON', async () => {
    const fakeFetch = async () => new Response('not json', { status: 200 });
    const reason = await rejection(new Bridge(fetchTransport(fakeFetch as typeof fetch, undefined)).invoke('cmd_x'));
    expect(typeof reason).toBe('string');
  });
});

describe("the shell's start-up script", () => {
  // The script the native shell injects (tests run from ui/).
  const script = readFileSync(resolve(process.cwd(), '../app/src/shell/bridge_init.js'), 'utf8');

  type Host = NativeHost & { message(id: number, index: number, json: string): void; end(id: number, end: number): void };

  // Runs the script against a window of its own, as the web view runs it in
  // each page: the shell calls it with the names of its column commands.
  function install(target: { __quillmoor?: Host } = {}, columnCommands: string[] = []): Host {
    new Function('window', `${script}(${JSON.stringify(columnCommands)});`)(target);
    return target.__quillmoor as Host;
  }

  it("gives the bridge the shell's column commands, which alone go to the columns route", async () => {
    const names = ['cmd_get_simulated_veins'];
    const host = install({}, names);
    names.push('cmd_load_world');
    expect(host.columnCommands).toEqual(['cmd_get_simulated_veins']);
    expect(Object.isFrozen(host.columnCommands)).toBe(true);
    const urls: string[] = [];
    const fakeFetch = async (url: RequestInfo | URL): Promise<Response> => {
      urls.push(String(url));
      // Not columns: the call fails on reading them, after its route is seen.
      return new Response('null', { status: 200 });
    };
    for (const transportHost of [host, undefined]) {
      const bridge = new Bridge(fetchTransport(fakeFetch as typeof fetch, transportHost));
      await bridge.invoke('cmd_get_simulated_veins').catch(() => {});
      await bridge.invoke('cmd_load_world', { savePath: 'x' });
    }
    expect(urls).toEqual([
      '/__columns/cmd_get_simulated_veins',
      '/__invoke/cmd_load_world',
      // A page without the shell's script asks for JSON answers only.
      '/__invoke/cmd_get_simulated_veins',
      '/__invoke/cmd_load_world',
    ]);
  });

  it('hands deliveries to the bridge, which puts them in order', () => {
    const host = install();
    const bridge = new Bridge(fetchTransport(undefined, host));
    const seen: unknown[] = [];
    const channel = bridge.channel((m) => seen.push(m));
    host.message(channel.id, 1, JSON.stringify({ event: 'Progress', data: { chunkLength: 42 } }));
    host.message(channel.id, 0, JSON.stringify({ event: 'Started', data: { contentLength: 100 } }));
    host.message(channel.id, 2, JSON.stringify({ event: 'Finished', text: tricky }));
    host.end(channel.id, 3);
    expect(seen).toEqual([
      { event: 'Started', data: { contentLength: 100 } },
      { event: 'Progress', data: { chunkLength: 42 } },
      { event: 'Finished', text: tricky },
    ]);
    expect(bridge.openChannels).toBe(0);
  });

  it('holds deliveries until the bridge attaches, and installs only once', () => {
    const page: { __quillmoor?: Host } = {};
    const host = install(page);
    const held: ChannelItem[] = [];
    host.message(1, 0, '"early"');
    install(page);
    expect(page.__quillmoor).toBe(host);
    host.attach((item) => held.push(item));
    host.end(1, 1);
    expect(held).toEqual([{ id: 1, index: 0, json: '"early"' }, { id: 1, end: 1 }]);
  });
});
