// Black-box tests of the log's export (-export-log): the log's files, oldest first, with every
// XML dump replaced by its length and a keyed hash, and every other byte as it was.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';

import {
  logFilePath, makeHomeDrive, postXml, programPath, runToExit, servicePath, startService, startStandin, waitFor,
} from './lib/harness.mjs';

// What the export must make of a log's text: each dump's record (the line's head, a line
// feed, the XML, a line feed, the line end) becomes the head and a line with the XML's length.
function expectedExport(log) {
  return log.replace(
    /(\[\d\d:\d\d:\d\d\.\d{3}\]\[[^\]]*\]\[DEBUG\] ===== (REQUEST|RESPONSE) XML START =====\r\n)(\[[^\]]*\]\[[^\]]*\]\[DEBUG\] )\n([\s\S]*?)\n\r\n(\[[^\]]*\]\[[^\]]*\]\[DEBUG\] ===== \2 XML END =====\r\n)/g,
    (whole, start, kind, head, xml, end) => `${start}${head}(XML of ${Buffer.byteLength(xml, 'latin1')} bytes removed, keyed hash HASH)\r\n${end}`,
  );
}

const withoutHashes = (text) => text.replace(/keyed hash [0-9a-f]{16}\)/g, 'keyed hash HASH)');

describe('the log\'s export', () => {
  test('keeps no byte of any XML and every other line as it was, the older copies first', async () => {
    const patient = '<?xml version="1.0" encoding="UTF-8"?>\n<p:wcsrequest><name>Jürgen Müller-Lüdenscheidt</name>\n<kvnr>A123456789</kvnr></p:wcsrequest>';
    const standin = await startStandin(['--answer-charset', 'iso-8859-15']);
    const home = makeHomeDrive();
    const file = logFilePath(home);
    // An older copy, as the rotation leaves it: it comes first in the export.
    const older = '[23:59:59.000][requestHandler][DEBUG] ===== REQUEST XML START =====\r\n'
      + '[23:59:59.000][requestHandler][DEBUG] \n<alt>Erika Mustermann</alt>\n\r\n'
      + '[23:59:59.000][requestHandler][DEBUG] ===== REQUEST XML END =====\r\n';
    writeFileSync(path.join(path.dirname(file), 'windows-service.1.txt'), older, 'latin1');
    const service = await startService({ home, hrsproxy: standin.address });
    try {
      for (const xml of [patient, patient, '<other/>']) assert.equal((await postXml(service.port, xml)).record.status, 200);
      await waitFor(() => (readFileSync(file, 'latin1').match(/RESPONSE XML END/g) ?? []).length === 3, { what: 'three answers in the log' });
    } finally {
      await service.stop();
      await standin.stop();
    }

    const target = path.join(home, 'export.txt');
    const { code, stdout, stderr } = await runToExit(servicePath, [`-export-log=${programPath(target)}`], { env: { HOMEDRIVE: home } });
    assert.equal(code, 0, stderr);
    assert.match(stdout, /^Log ohne XML-Inhalte nach .*export\.txt geschrieben: 7 XML-Blöcke durch Länge und Prüfwert ersetzt, aus\r?\n {2}.*windows-service\.1\.txt\r?\n {2}.*windows-service\.txt\r?\n$/);

    const log = readFileSync(file, 'latin1');
    const exported = readFileSync(target, 'latin1');
    assert.equal(withoutHashes(exported), expectedExport(older + log));
    for (const secret of ['Erika', 'Jürgen', 'M\xfcller', 'A123456789', '<other/>', 'wcsresponse', 'responsevalue']) {
      assert.ok(!exported.includes(secret), `${secret} left in the export`);
      assert.ok(!Buffer.from(exported, 'latin1').toString('utf8').includes(secret), `${secret} left in the export`);
    }
    // One export's hashes: the same XML twice, the same hash; another XML, another hash.
    const requestHashes = [...exported.matchAll(/REQUEST XML START =====\r\n[^\n]*keyed hash ([0-9a-f]{16})/g)].map((m) => m[1]);
    assert.equal(requestHashes.length, 4);
    assert.equal(requestHashes[1], requestHashes[2]);
    assert.notEqual(requestHashes[2], requestHashes[3]);

    // A new key for the next export: its hashes differ.
    const again = path.join(home, 'export-again.txt');
    assert.equal((await runToExit(servicePath, [`-export-log=${programPath(again)}`], { env: { HOMEDRIVE: home } })).code, 0);
    const second = readFileSync(again, 'latin1');
    assert.equal(withoutHashes(second), withoutHashes(exported));
    assert.notEqual(second, exported);
  });

  test('refuses to write over the log, and says when there is none', async () => {
    const home = makeHomeDrive();
    const file = logFilePath(home);
    const none = await runToExit(servicePath, [`-export-log=${programPath(path.join(home, 'x.txt'))}`], { env: { HOMEDRIVE: home } });
    assert.equal(none.code, 1);
    assert.match(none.stderr, /^Export des Logs fehlgeschlagen: no log file at .*windows-service\.txt\r?\n$/);

    writeFileSync(file, '[00:00:00.000][main][NOTICE] a line\r\n');
    const onto = await runToExit(servicePath, [`-export-log=${programPath(file)}`], { env: { HOMEDRIVE: home } });
    assert.equal(onto.code, 1);
    assert.match(onto.stderr, /is a file of the log itself/);
    assert.equal(readFileSync(file, 'latin1'), '[00:00:00.000][main][NOTICE] a line\r\n');
  });
});
