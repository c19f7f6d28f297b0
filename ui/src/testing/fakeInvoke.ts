// A stand-in for the bridge's invoke whose calls the test answers one by one,
// so a test decides the order in which answers arrive.

export interface PendingCall {
  name: string;
  args: Record<string, unknown>;
  resolve(value: unknown): void;
  reject(error: string): void;
}

export class FakeInvoke {
  readonly calls: PendingCall[] = [];
  /** Calls answered at once: command name to answer (or to a function of the args). */
  readonly auto = new Map<string, unknown>();

  readonly invoke = <T>(name: string, args: object = {}): Promise<T> =>
    new Promise<T>((resolve, reject) => {
      const call: PendingCall = {
        name,
        args: args as Record<string, unknown>,
        resolve: (value) => resolve(value as T),
        reject: (error) => reject(error),
      };
      if (this.auto.has(name)) {
        const answer = this.auto.get(name);
        resolve((typeof answer === 'function' ? answer(args) : answer) as T);
        this.calls.push(call);
        answered.add(call);
        return;
      }
      this.calls.push(call);
    });

  /** The names of every call so far, in order. */
  get names(): string[] {
    return this.calls.map((call) => call.name);
  }

  /** The one unanswered call of `name`, answered by the test. */
  take(name: string): PendingCall {
    const index = this.calls.findIndex((call) => call.name === name && !answered.has(call));
    if (index < 0) throw new Error(`no pending ${name} call; calls: ${this.names.join(', ')}`);
    const call = this.calls[index];
    answered.add(call);
    return call;
  }

  /** Answers the pending `name` call and lets the page react. */
  async answer(name: string, value: unknown): Promise<void> {
    this.take(name).resolve(value);
    await settle();
  }

  async fail(name: string, error: string): Promise<void> {
    this.take(name).reject(error);
    await settle();
  }

  pending(name: string): number {
    return this.calls.filter((call) => call.name === name && !answered.has(call)).length;
  }
}

const answered = new WeakSet<PendingCall>();

/** Waits for a task of its own: what the code under test left to a later task has run. */
export function nextTask(): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, 0));
}

/** Lets every promise chain that is ready run to its next wait. */
export async function settle(): Promise<void> {
  for (let i = 0; i < 10; i += 1) await Promise.resolve();
}
