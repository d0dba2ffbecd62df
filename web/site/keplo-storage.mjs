// The data file's copy in the browser's storage (IndexedDB), kept by the page itself so that every
// failure of the storage gets an answer: no storage at all, a database that will not open, writes
// refused. The record is the one earlier versions of the page kept (emscripten's IDBFS layout), so
// values saved by them are read as they are.

const DATABASE = '/keplo';
const VERSION = 21;
const STORE = 'FILE_DATA';
const KEY = '/keplo/keplo1.dat';
const PROBE_KEY = '/keplo/.probe';
const FILE_MODE = 0o100666;
const OPEN_TIMEOUT_MS = 5000; // a storage that has not answered by then will not

// One request's result as a promise; its failure is the request's error.
function settle(request) {
  return new Promise((resolve, reject) => {
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error ?? new Error('the request failed'));
  });
}

// Resolves when a write transaction is on the storage, rejects with its error otherwise.
function committed(transaction) {
  return new Promise((resolve, reject) => {
    transaction.oncomplete = () => resolve();
    transaction.onerror = () => reject(transaction.error ?? new Error('the write failed'));
    transaction.onabort = () => reject(transaction.error ?? new Error('the write was aborted'));
  });
}

function describe(error) {
  return error?.name && error.name !== 'Error'
    ? `${error.name}: ${error.message}`
    : String(error?.message ?? error);
}

function openDatabase() {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(
      () => reject(new Error('the storage did not answer')),
      OPEN_TIMEOUT_MS,
    );
    const done = (f) => (value) => {
      clearTimeout(timer);
      f(value);
    };
    let request;
    try {
      request = indexedDB.open(DATABASE, VERSION);
    } catch (error) {
      done(reject)(error);
      return;
    }
    request.onupgradeneeded = () => {
      const db = request.result;
      if (!db.objectStoreNames.contains(STORE)) {
        db.createObjectStore(STORE).createIndex('timestamp', 'timestamp', { unique: false });
      }
    };
    request.onsuccess = () => done(resolve)(request.result);
    request.onerror = done(() => reject(request.error ?? new Error('the database did not open')));
    request.onblocked = done(() =>
      reject(new Error('another page holds an older version of the database')),
    );
  });
}

// Asks for the Web Lock `name` and holds it until released: resolves to a handle once it is
// granted, or to null when it is not (held elsewhere with { ifAvailable: true }, or the request
// aborted by its signal). The handle's release() lets it go; its `lost` resolves when another
// tab takes it ({ steal: true }). Where locks are refused, a handle that holds nothing.
export function holdLock(name, options) {
  return new Promise((resolve) => {
    let release = () => {};
    let lose = () => {};
    const lost = new Promise((resolveLost) => {
      lose = resolveLost;
    });
    let granted = false;
    navigator.locks
      .request(name, options, (lock) => {
        if (!lock) {
          resolve(null);
          return undefined;
        }
        granted = true;
        const held = new Promise((resolveHeld) => {
          release = resolveHeld;
        });
        resolve({ release: () => release(), lost });
        return held;
      })
      .catch((error) => {
        if (granted) lose();
        else resolve(error?.name === 'AbortError' ? null : { release: () => {}, lost });
      });
  });
}

// Opens the storage and tries a write that it takes back at once. Resolves to
// { store, problem }: store is null when nothing can be kept, and problem says why.
export async function openStorage() {
  if (typeof indexedDB === 'undefined' || indexedDB === null) {
    return { store: null, problem: 'this browser gives the page no storage (IndexedDB is off)' };
  }
  let db;
  try {
    db = await openDatabase();
  } catch (error) {
    return { store: null, problem: `the browser's storage did not open (${describe(error)})` };
  }
  try {
    const transaction = db.transaction(STORE, 'readwrite');
    const written = committed(transaction);
    const files = transaction.objectStore(STORE);
    files.put({ timestamp: new Date(), mode: FILE_MODE, contents: new Uint8Array(1) }, PROBE_KEY);
    files.delete(PROBE_KEY);
    await written;
  } catch (error) {
    db.close();
    return {
      store: null,
      problem: `the browser's storage refuses to keep files (${describe(error)})`,
    };
  }
  return { store: new Storage(db), problem: '' };
}

class Storage {
  constructor(db) {
    this.db = db;
  }
  // The stored data file's bytes, or null when there is none.
  async read() {
    const record = await settle(this.db.transaction(STORE).objectStore(STORE).get(KEY));
    return record?.contents ? new Uint8Array(record.contents) : null;
  }
  // Resolves once the bytes are on the storage; rejects with a message saying what refused them.
  async write(bytes) {
    try {
      const transaction = this.db.transaction(STORE, 'readwrite');
      const written = committed(transaction);
      transaction
        .objectStore(STORE)
        .put({ timestamp: new Date(), mode: FILE_MODE, contents: bytes }, KEY);
      await written;
    } catch (error) {
      throw new Error(describe(error));
    }
  }
}
