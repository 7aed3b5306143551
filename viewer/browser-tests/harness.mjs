// The tiny test runner both browser test files share: each test prints one line, and
// `results` keeps { name, ok } for the closing "N passed, M failed" count.

export const results = [];

export function assert(condition, message) {
  if (!condition) throw new Error(message);
}

export async function test(name, body) {
  const start = Date.now();
  try {
    await body();
    results.push({ name, ok: true });
    console.log(`  ✓ ${name} (${Date.now() - start} ms)`);
  } catch (error) {
    results.push({ name, ok: false });
    console.log(`  ✗ ${name}\n    ${error?.stack ?? error}`);
  }
}
