// Reports to the native side what ran and what the policy blocked. An inline script added now carries a hash the
// page's policy does not list, so it must be refused: the report goes out once that refusal arrives (or, should it
// never come, after two seconds, so the test fails with the evidence instead of hanging).
export function reportPolicyProbe(styledElement) {
  let reported = false;
  const report = () => {
    if (reported) return;
    reported = true;
    window.fw.invoke('policy_report', {
      scriptFile: window.scriptFileRan === true,
      inlineClassic: window.inlineClassicRan === true,
      inlineModule: true,
      styled: getComputedStyle(styledElement).color === 'rgb(1, 2, 3)',
      unlistedInline: window.unlistedInlineRan === true,
      violations: window.policyViolations,
    });
  };
  document.addEventListener('securitypolicyviolation', () => setTimeout(report, 0));
  setTimeout(report, 2000);
  const unlisted = document.createElement('script');
  unlisted.textContent = 'window.unlistedInlineRan = true;';
  document.head.append(unlisted);
}
