// The lint rule that keeps texts out of components: every word a page shows comes from the
// locale files (or the backend's catalogue), so a translation can reach all of them. It flags
// text written between JSX tags, and strings in the attributes a person reads or hears
// (title, aria-label, placeholder, alt...). Text without a letter (a "·", a "+", a number) passes.

const readAttributes = new Set(['title', 'aria-label', 'aria-description', 'aria-roledescription', 'aria-valuetext',
  'placeholder', 'alt', 'label']);
const letter = /\p{L}/u;

/** @param {any} node a string literal or template literal, or anything else */
function literalText(node) {
  if (node?.type === 'Literal' && typeof node.value === 'string') return node.value;
  if (node?.type === 'TemplateLiteral') return node.quasis.map((/** @type {any} */ quasi) => quasi.value.cooked ?? '').join('');
  return null;
}

/** @type {import('eslint').Rule.RuleModule} */
const noLiteralText = {
  meta: {
    type: 'problem',
    docs: { description: 'texts shown to a person come from the locale files, not from components' },
    messages: {
      text: 'Text "{{text}}" is written in the component: give it a key in the locale files and show t(key).',
      attribute: 'The {{name}} "{{text}}" is written in the component: give it a key in the locale files.',
    },
    schema: [],
  },
  create(context) {
    /** @param {any} node @param {string} text @param {string} [name] */
    const report = (node, text, name) => {
      if (!letter.test(text)) return;
      const shown = text.trim().slice(0, 40);
      if (name) context.report({ node, messageId: 'attribute', data: { name, text: shown } });
      else context.report({ node, messageId: 'text', data: { text: shown } });
    };
    return {
      /** @param {any} node */
      JSXText(node) {
        report(node, node.value);
      },
      /** @param {any} node */
      JSXExpressionContainer(node) {
        if (node.parent?.type !== 'JSXElement' && node.parent?.type !== 'JSXFragment') return;
        const text = literalText(node.expression);
        if (text !== null) report(node, text);
      },
      /** @param {any} node */
      JSXAttribute(node) {
        const name = node.name?.type === 'JSXIdentifier' ? node.name.name : null;
        if (!name || !readAttributes.has(name)) return;
        const value = node.value?.type === 'JSXExpressionContainer' ? node.value.expression : node.value;
        const text = literalText(value);
        if (text !== null) report(node, text, name);
      },
    };
  },
};

export default { rules: { 'no-literal-text': noLiteralText } };
