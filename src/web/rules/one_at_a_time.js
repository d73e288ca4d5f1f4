// One run of `work` at a time, so that an older answer is never drawn over a
// newer one. A call made while it runs gets the same promise and has `work`
// run once more when it ends; `work` is told whether such a call has come
// (its answer is then already out of date).
export function oneAtATime(work) {
  let running = null;
  let again = false;
  const superseded = () => again;
  async function untilCurrent() {
    do {
      again = false;
      await work(superseded);
    } while (again);
  }
  return () => {
    if (running) {
      again = true;
      return running;
    }
    running = untilCurrent().finally(() => {
      running = null;
    });
    return running;
  };
}
