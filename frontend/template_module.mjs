// An Underscore template compiled into a JavaScript module, for the bundle and the unit tests alike.
//
// Compiling a template at run time needs the browser's eval, which the page's policy
// forbids. So the template file becomes, at build time, a module whose default export is
// the compiled function: it reads the attributes through the one variable `dialog` and
// escapes with the bundled Underscore.
import _ from 'underscore';

export function templateModule(text) {
  const { source } = _.template(text, { variable: 'dialog' });
  return `import _ from 'underscore';\nexport default ${source};\n`;
}
