// Proves that module scripts load from the host's scheme under its policy.
document.getElementById('script-state').textContent = 'script ran';
document.documentElement.dataset.script = 'ran';
