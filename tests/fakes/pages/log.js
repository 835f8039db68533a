// Loaded first by every fixture page: counts what the content security policy refused.
window.scriptFileRan = true;
window.policyViolations = [];
document.addEventListener('securitypolicyviolation', (event) => {
  window.policyViolations.push(`${event.violatedDirective} ${event.blockedURI}`);
});
