// Unit tests of the diagnosis: the information box's lines and the facts of the service's header.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';

import { diagnosisLines, serviceFacts, shownVersion } from '../../src/models/diagnosis.js';

const SERVER_INFO = { product: 'selvano-gkt-proxy', version: '1.0.3', release_date: '2016-09-08' };
const base = { state: 'Error', api_url: 'http://localhost:7501', requiresCard: false, cardType: false, errorText: null };
const now = new Date(2027, 0, 3, 7, 1, 2);

// The lines after the box's eleven and their rule.
const added = (attributes, code) => diagnosisLines({ ...base, ...attributes }, code, now).slice(12);

describe('diagnosisLines', () => {
  it('adds the code, the time, the service and what it reported', () => {
    const facts = serviceFacts('hrsproxy=10.1.2.7%3A7500&user=J%C3%BCrgen%20M&logfile=C%3A%5CProgramData%5Cselvano-gkt-proxy%5Cwindows-service.txt');
    const lines = added({ server_info: SERVER_INFO, service_facts: facts, error_time: now }, 'status520');
    assert.equal(lines[0], 'errorCode: status520');
    assert.match(lines[1], /^time: 2027-01-03T07:01:02(Z|[+-]\d\d:\d\d)$/);
    assert.deepEqual(lines.slice(2), [
      'service: http://localhost:7501 selvano-gkt-proxy 1.0.3',
      'hrsproxyAddress: 10.1.2.7:7500',
      'user: Jürgen M',
      'logfile: C:\\ProgramData\\selvano-gkt-proxy\\windows-service.txt',
    ]);
  });

  it('reads "-" for what is not known, and names no user without a routing file', () => {
    assert.deepEqual(added({}, null).filter((line) => !line.startsWith('time: ')), [
      'errorCode: -', 'service: http://localhost:7501 -', 'hrsproxyAddress: -', 'logfile: -',
    ]);
    assert.ok(!added({ service_facts: serviceFacts('hrsproxy=a%3A1&logfile=x') }, null).some((l) => l.startsWith('user: ')));
  });

  it('keeps the box\'s eleven lines, with a long version cut', () => {
    const lines = diagnosisLines({ ...base, hrsproxy_version: 'x'.repeat(10240) }, null, now);
    assert.equal(lines[2], 'HRSProxy ' + 'x'.repeat(40) + '…');
    assert.equal(lines.length, 17);
    assert.equal(shownVersion('2.3.1'), '2.3.1');
  });
});

describe('serviceFacts', () => {
  it('decodes the form and leaves out what does not decode', () => {
    assert.deepEqual(serviceFacts('a=%2B%20b&bad=%E0%A4%A&noequals&c='), { a: '+ b', c: '' });
    assert.equal(serviceFacts(null), null);
    assert.equal(serviceFacts(''), null);
  });
});
