// The files the programs write, kept in the browser's IndexedDB one record
// a file: each is stored on its own as it is written (or deleted as it
// goes), and all are read back before a program starts. A page thus never
// writes back what it did not change, and two tabs never undo each other's
// files. QuillByteStorage.open() gives null where the browser keeps nothing
// for the site (site data blocked, no IndexedDB): the programs then run on
// files that last as long as the page.
'use strict';

window.QuillByteStorage = (function () {
  const DB = 'quillbyte';
  const FILES = 'files';
  // How long the browser may take to open the database before the page
  // runs without it (a browser that neither opens nor refuses).
  const OPEN_LIMIT_MS = 5000;

  function done(request) {
    return new Promise((resolve, reject) => {
      request.onsuccess = () => resolve(request.result);
      request.onerror = () => reject(request.error);
    });
  }

  function finished(transaction) {
    return new Promise((resolve, reject) => {
      transaction.oncomplete = () => resolve();
      transaction.onerror = () => reject(transaction.error);
      transaction.onabort = () => reject(transaction.error || new Error('the store was aborted'));
    });
  }

  function openDatabase() {
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error('the browser did not open its storage')), OPEN_LIMIT_MS);
      let fresh = false;
      let request;
      try {
        if (!self.indexedDB) throw new Error('this browser has no IndexedDB');
        request = indexedDB.open(DB, 1);
      } catch (err) {
        clearTimeout(timer);
        reject(err);
        return;
      }
      request.onupgradeneeded = () => {
        fresh = true;
        request.result.createObjectStore(FILES);
      };
      request.onsuccess = () => {
        clearTimeout(timer);
        resolve({ db: request.result, fresh });
      };
      request.onerror = () => {
        clearTimeout(timer);
        reject(request.error);
      };
    });
  }

  // Earlier editions kept the whole directory in Emscripten's IDBFS
  // database, named after the directory; its files are taken over once, so
  // a reader's run count and card survive the change.
  async function takeOver(db, root) {
    const names = indexedDB.databases ? (await indexedDB.databases()).map((d) => d.name) : [];
    if (!names.includes(root)) return;
    const old = await done(indexedDB.open(root));
    try {
      if (!old.objectStoreNames.contains('FILE_DATA')) return;
      const tx = old.transaction('FILE_DATA', 'readonly');
      const store = tx.objectStore('FILE_DATA');
      const [keys, values] = await Promise.all([done(store.getAllKeys()), done(store.getAll())]);
      const into = db.transaction(FILES, 'readwrite');
      keys.forEach((key, i) => {
        const contents = values[i] && values[i].contents;
        if (typeof key === 'string' && key.startsWith(`${root}/`) && contents)
          into.objectStore(FILES).put(new Uint8Array(contents), key.slice(root.length + 1));
      });
      await finished(into);
    } finally {
      old.close();
    }
    indexedDB.deleteDatabase(root);
  }

  class Storage {
    constructor(db) {
      this.db = db;
    }

    // Every file kept: [path below the root, contents].
    async readAll() {
      const tx = this.db.transaction(FILES, 'readonly');
      const store = tx.objectStore(FILES);
      const [keys, values] = await Promise.all([done(store.getAllKeys()), done(store.getAll())]);
      return keys.map((key, i) => [key, values[i]]);
    }

    // changes: [path, contents or null (the file is gone)], in one go.
    write(changes) {
      const tx = this.db.transaction(FILES, 'readwrite');
      const store = tx.objectStore(FILES);
      for (const [path, contents] of changes) {
        if (contents) store.put(contents, path);
        else store.delete(path);
      }
      return finished(tx);
    }
  }

  return {
    // The storage for files below `root`, or null with the reason why not.
    async open(root) {
      try {
        const { db, fresh } = await openDatabase();
        if (fresh) await takeOver(db, root).catch((err) => console.warn(`QuillByte: earlier files not taken over: ${err}`));
        return { storage: new Storage(db), refused: null };
      } catch (err) {
        return { storage: null, refused: String((err && err.message) || err) };
      }
    },
  };
})();
