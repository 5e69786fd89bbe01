// Black-box tests of the HRSProxy's answers in other character sets than UTF-8: the reply and
// the log file's dump of the answer carry the same UTF-8 text, umlauts and euro sign intact.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';

import { logFilePath, startService, startStandin, waitFor } from './lib/harness.mjs';

const patientName = 'Müller-Lüdenscheidt, Jürgen; Straße 1; 25 €';

async function postRequest(service, xml) {
  const reply = await fetch(`${service.url}/request`, { method: 'POST', body: new URLSearchParams({ xml }) });
  return reply.json();
}

// The stand-in's --answer-charset, and the declaration its answer then carries.
const cases = [
  { charset: 'iso-8859-15', declaration: '<?xml version="1.0" encoding="ISO-8859-15"?>' },
  { charset: 'undeclared', declaration: '<?xml version="1.0"?>' },
  { charset: 'windows-1252', declaration: '<?xml version="1.0" encoding="windows-1252"?>' },
  { charset: 'utf-8', declaration: '<?xml version="1.0" encoding="UTF-8"?>' },
];

describe('an answer with a patient\'s name', () => {
  for (const { charset, declaration } of cases) {
    test(`in ${charset} reaches the reply and the log file as UTF-8`, async () => {
      const standin = await startStandin(['--answer-charset', charset]);
      const service = await startService({ hrsproxy: standin.address });
      try {
        const reply = await postRequest(service, '<request/>');
        assert.equal(reply.status, 200);
        assert.ok(reply.xml.startsWith(declaration), reply.xml);
        assert.ok(reply.xml.includes(`<responsevalue>${patientName}</responsevalue>`), reply.xml);
        const dump = await waitFor(() => {
          const log = readFileSync(logFilePath(service.home), 'utf8');
          const start = log.indexOf('===== RESPONSE XML START =====');
          const end = log.indexOf('===== RESPONSE XML END =====');
          return start >= 0 && end > start && log.slice(start, end);
        }, { what: 'the answer\'s dump in the log file' });
        assert.ok(dump.includes(`\n${reply.xml}\n`), dump);
      } finally {
        await service.stop();
        await standin.stop();
      }
    });
  }
});
