// The search keys both inbox scripts type, 30 ms apart: "cafe num", four letters erased, "ro"
// typed, then erased back to an empty field.
export const KEYS = 20;

export async function typeKeys(page, settleMs = 300) {
  for (const ch of "cafe num") {
    await page.keyboard.type(ch);
    await page.waitForTimeout(30);
  }
  for (const key of ["Backspace", "Backspace", "Backspace", "Backspace", "r", "o", "Backspace", "Backspace", "Backspace", "Backspace", "Backspace", "Backspace"]) {
    await page.keyboard.press(key);
    await page.waitForTimeout(30);
  }
  await page.waitForTimeout(settleMs);
}
