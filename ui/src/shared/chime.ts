// A short tone for an alert that asks for sound; a webview without sound plays nothing.
export function chime(): void {
  try {
    const context = new AudioContext();
    const tone = context.createOscillator();
    tone.frequency.value = 880;
    tone.connect(context.destination);
    tone.start();
    tone.stop(context.currentTime + 0.3);
    tone.onended = () => void context.close();
  } catch {
    // No audio output here: the alert is still shown when it asks to be.
  }
}
