// The introduction: nine steps in a fixed order, shown once per data folder and again from
// the settings. Enter goes to the next step (and on the last, starts), Escape skips it; the
// box keeps one size from step to step.
import { useState } from 'preact/hooks';
import { useT } from '../i18n';
import { Dialog } from '../shared/Dialog';

export const onboardingSteps = [
  'welcome', 'sidebar', 'home', 'choose-tools', 'open-tab', 'engines', 'games', 'settings', 'finish',
] as const;

export function Onboarding({ onDone }: { onDone: () => void }) {
  const t = useT();
  const [index, setIndex] = useState(0);
  const step = onboardingSteps[index] ?? 'finish';
  const last = index === onboardingSteps.length - 1;
  const forward = () => (last ? onDone() : setIndex(index + 1));
  return (
    <Dialog label={t('onboarding.label')} class="onboarding" data-onboarding-step={step} onCancel={onDone} onDefault={forward}>
      <p class="onboarding-count">{t('onboarding.step', { step: index + 1, count: onboardingSteps.length })}</p>
      <h2>{t(`onboarding.${step}.title`)}</h2>
      <p class="onboarding-text">{t(`onboarding.${step}.text`)}</p>
      <div class="actions">
        <button type="button" class="primary" data-onboarding={last ? 'finish' : 'next'} onClick={forward}>
          {last ? t('onboarding.finish') : t('onboarding.next')}
        </button>
        {index > 0 && (
          <button type="button" data-onboarding="back" onClick={() => setIndex(index - 1)}>
            {t('onboarding.back')}
          </button>
        )}
        {!last && (
          <button type="button" data-onboarding="skip" onClick={onDone}>
            {t('onboarding.skip')}
          </button>
        )}
      </div>
    </Dialog>
  );
}
