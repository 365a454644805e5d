// The introduction: nine steps in a fixed order, shown once per data folder and again from
// the settings.
import { useState } from 'preact/hooks';
import { useT } from '../i18n';

export const onboardingSteps = [
  'welcome', 'sidebar', 'home', 'choose-tools', 'open-tab', 'engines', 'games', 'settings', 'finish',
] as const;

export function Onboarding({ onDone }: { onDone: () => void }) {
  const t = useT();
  const [index, setIndex] = useState(0);
  const step = onboardingSteps[index] ?? 'finish';
  const last = index === onboardingSteps.length - 1;
  return (
    <div class="modal-backdrop">
      <div class="modal onboarding" role="dialog" aria-modal="true" aria-label={t('onboarding.label')} data-onboarding-step={step}>
        <p class="onboarding-count">{t('onboarding.step', { step: index + 1, count: onboardingSteps.length })}</p>
        <h2>{t(`onboarding.${step}.title`)}</h2>
        <p>{t(`onboarding.${step}.text`)}</p>
        <div class="actions">
          {index > 0 && (
            <button type="button" data-onboarding="back" onClick={() => setIndex(index - 1)}>
              {t('onboarding.back')}
            </button>
          )}
          {last ? (
            <button type="button" data-onboarding="finish" onClick={onDone}>
              {t('onboarding.finish')}
            </button>
          ) : (
            <>
              <button type="button" data-onboarding="next" onClick={() => setIndex(index + 1)}>
                {t('onboarding.next')}
              </button>
              <button type="button" data-onboarding="skip" onClick={onDone}>
                {t('onboarding.skip')}
              </button>
            </>
          )}
        </div>
      </div>
    </div>
  );
}
