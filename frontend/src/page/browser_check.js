// The browser check: the features the dialog cannot run without, and the text that lists the missing ones.

const FEATURES = [
  { present: (window) => typeof window.Promise !== 'undefined', line: '- Kein Support für native Promises' },
  { present: (window) => typeof window.postMessage !== 'undefined', line: '- Kein Support für window.postMessage' },
];

const INTRODUCTION = 'Ihr Browser wird aufgrund folgender Probleme nicht unterstützt:<br>';

// The error text for this browser, or null when it has everything. The lines are joined
// with "<br>", the one markup the dialog renders inside an error text.
export function browserProblemText(window) {
  const missing = FEATURES.filter((feature) => !feature.present(window)).map((feature) => feature.line);
  return missing.length ? INTRODUCTION + missing.join('<br>') : null;
}
