// The workbench's table and options in the browser's storage, through the form's own storage
// module (the same database, a record of its own): every refusal is said, one tab keeps the table
// at a time, and a change not yet kept holds the page from closing silently.

import { holdLock, openStorage } from './keplo-storage.mjs';

const KEY = '/keplo/workbench.json';
const LOCK = 'keplo-workbench';
const FILE_MODE = 0o100666;

export function keeper(say) {
  let db = null;
  let problem = '';
  let owner = true; // this tab keeps the table (no other tab holds the lock)
  let held = ''; // why changes are not kept yet (a table from a link)
  let pending = 0; // writes under way
  let refused = false; // the last write was refused
  let latest = null;
  const encoder = new TextEncoder();

  async function claim() {
    if (!navigator.locks) return;
    const acquire = (options) => holdLock(LOCK, options);
    if (await acquire({ ifAvailable: true })) return;
    owner = false;
    say(
      'The workbench is open in another tab of this browser, which keeps the table: changes ' +
        'made here last while this page is open, until that tab is closed.',
    );
    acquire({}).then(() => {
      owner = true;
      say('The other tab is closed: this one keeps the table now.');
      if (latest) write(latest);
    });
  }

  async function write(state) {
    if (!db) {
      refused = true;
      say(`The table is not kept in this browser (${problem}); Download table keeps it in a file.`);
      return;
    }
    ++pending;
    try {
      const transaction = db.transaction('FILE_DATA', 'readwrite');
      const done = new Promise((resolve, reject) => {
        transaction.oncomplete = resolve;
        transaction.onerror = () => reject(transaction.error);
        transaction.onabort = () => reject(transaction.error ?? new Error('the write was aborted'));
      });
      transaction.objectStore('FILE_DATA').put(
        {
          timestamp: new Date(),
          mode: FILE_MODE,
          contents: encoder.encode(JSON.stringify(state)),
        },
        KEY,
      );
      await done;
      if (refused) say('The table is kept in this browser again.');
      refused = false;
    } catch (error) {
      refused = true;
      say(
        `The browser's storage refused the table (${error?.message ?? error}): it lasts only ` +
          'while the page is open; Download table keeps it in a file.',
      );
    } finally {
      --pending;
    }
  }

  return {
    // The kept state, or null; says why when the storage cannot keep anything.
    async load() {
      await claim();
      const opened = await openStorage();
      db = opened.store?.db ?? null;
      problem = opened.problem;
      if (!db) {
        say(
          `The table cannot be kept in this browser: ${problem}. It lasts while the page is ` +
            'open; Download table keeps it in a file.',
        );
        return null;
      }
      try {
        const record = await new Promise((resolve, reject) => {
          const request = db.transaction('FILE_DATA').objectStore('FILE_DATA').get(KEY);
          request.onsuccess = () => resolve(request.result);
          request.onerror = () => reject(request.error);
        });
        return record?.contents ? JSON.parse(new TextDecoder().decode(record.contents)) : null;
      } catch (error) {
        say(`The kept table could not be read (${error?.message ?? error}).`);
        return null;
      }
    },
    save(state) {
      latest = structuredClone(state);
      if (held) {
        held = '';
        say('');
      }
      if (owner) write(latest);
    },
    // Changes are not kept until the next save (a table opened from a link).
    hold(reason) {
      held = reason;
      say(reason);
    },
    // True while a change has not reached the storage.
    unkept() {
      return pending > 0 || refused || (!owner && latest !== null);
    },
  };
}
