// A clock the test moves by hand, in place of the global setTimeout and clearTimeout, for one test.
import FakeTimers from '@sinonjs/fake-timers';

export function fakeTimeouts(t) {
  const clock = FakeTimers.install({ toFake: ['setTimeout', 'clearTimeout'] });
  t.after(() => clock.uninstall());
  return clock;
}
