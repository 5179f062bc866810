import js from "@eslint/js";
import importPlugin from "eslint-plugin-import";
import tseslint from "typescript-eslint";

// Text from notes, files and the network reaches the page as text (React text or
// textContent), never as HTML.
const textNotHtml = [
  { selector: "JSXAttribute[name.name='dangerouslySetInnerHTML']", message: "Show text as text, never as HTML." },
  { selector: "AssignmentExpression > MemberExpression.left[property.name=/^(innerHTML|outerHTML)$/]", message: "Set textContent, never HTML." },
  { selector: "CallExpression[callee.property.name=/^(insertAdjacentHTML|createContextualFragment)$/]", message: "Build nodes with text, never from HTML." },
  { selector: "CallExpression[callee.object.name='document'][callee.property.name=/^(write|writeln)$/]", message: "Build nodes with text, never from HTML." },
];

// Test-only modules are named so (`testing.ts`, `*.testing.ts`, beside the tests that use them),
// and with the platform's test helpers they stay out of everything the app ships.
const testOnlyModules = ["src/**/*.test.ts", "src/**/*.test.tsx", "src/**/testing.ts", "src/**/*.testing.ts"];
const noTestOnly = {
  group: ["**/testing", "**/*.testing", "**/*.testing.ts", "**/platform/testing/**"],
  message: "Only tests import test-only modules.",
};
const nativeDoor = { group: ["**/native/*"], message: "Import the native door from its folder (src/native), not from its files." };

export default tseslint.config(
  { ignores: ["node_modules", "test-results"] },
  js.configs.recommended,
  ...tseslint.configs.recommended,
  {
    // Node scripts of the test harness.
    files: ["**/*.mjs"],
    languageOptions: { globals: { process: "readonly", console: "readonly" } },
  },
  {
    files: ["src/**/*.ts", "src/**/*.tsx"],
    ignores: ["src/**/*.test.ts", "src/**/*.test.tsx"],
    rules: { "no-restricted-syntax": ["error", ...textNotHtml] },
  },
  {
    // No import circle under src: a module that needs one that imports it is handed what it
    // needs at start instead. Type-only imports make no circle at run time and are let be.
    files: ["src/**/*.ts", "src/**/*.tsx"],
    plugins: { import: importPlugin },
    settings: {
      "import/extensions": [".ts", ".tsx"],
      "import/parsers": { "@typescript-eslint/parser": [".ts", ".tsx"] },
      "import/resolver": { node: { extensions: [".ts", ".tsx", ".js"] } },
    },
    rules: { "import/no-cycle": ["error", { ignoreExternal: true }] },
  },
  {
    // Features reach the native side through the typed functions of src/native, which alone
    // spell the names of its commands and events.
    files: ["src/**/*.ts", "src/**/*.tsx"],
    ignores: ["src/native/**", "src/**/*.test.ts", "src/**/*.test.tsx"],
    rules: {
      "no-restricted-syntax": [
        "error",
        ...textNotHtml,
  { selector: "Literal[value=/^(editor_[a-z_]+|plugin:[a-z_]+\\|[a-z_]+|editor-menu|editor-open-files|marco:[a-z-]+)$/]", message: "Call the native side through the typed functions of src/native." },
      ],
      "no-restricted-imports": [
        "error",
        { patterns: [nativeDoor, noTestOnly] },
      ],
    },
  },
  {
    // The native door's own files may not import test-only modules either.
    files: ["src/native/**/*.ts", "src/native/**/*.tsx"],
    ignores: testOnlyModules,
    rules: { "no-restricted-imports": ["error", { patterns: [noTestOnly] }] },
  },
  {
    // Test-only modules build on one another.
    files: ["src/**/testing.ts", "src/**/*.testing.ts"],
    rules: { "no-restricted-imports": ["error", { patterns: [nativeDoor] }] },
  },
);
