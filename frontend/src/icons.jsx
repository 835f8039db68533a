// The panel's drawings: stroke icons in the current text colour.
function Icon({ children, size = 16, className }) {
  return (
    <svg className={className} width={size} height={size} viewBox="0 0 24 24" fill="none" stroke="currentColor"
      strokeWidth="2" strokeLinecap="round" strokeLinejoin="round" aria-hidden="true" focusable="false">
      {children}
    </svg>
  );
}

export function LogoMark() {
  return (
    <svg className="logo-mark" width="22" height="22" viewBox="0 0 24 24" aria-hidden="true" focusable="false">
      <rect x="4" y="3" width="16" height="19" rx="3" fill="none" stroke="currentColor" strokeWidth="2" />
      <rect x="8" y="1.5" width="8" height="4" rx="1.5" fill="currentColor" />
      <path d="M12 9c2.5 1.5 2.5 5 0 8c-2.5-3-2.5-6.5 0-8z" fill="currentColor" />
    </svg>
  );
}

export const SettingsIcon = () => (
  <Icon>
    <circle cx="12" cy="12" r="3" />
    <path d="M19.4 15a1.7 1.7 0 0 0 .3 1.8l.1.1a2 2 0 1 1-2.8 2.8l-.1-.1a1.7 1.7 0 0 0-1.8-.3 1.7 1.7 0 0 0-1 1.5V21a2 2 0 1 1-4 0v-.1a1.7 1.7 0 0 0-1.1-1.5 1.7 1.7 0 0 0-1.8.3l-.1.1a2 2 0 1 1-2.8-2.8l.1-.1a1.7 1.7 0 0 0 .3-1.8 1.7 1.7 0 0 0-1.5-1H3a2 2 0 1 1 0-4h.1a1.7 1.7 0 0 0 1.5-1.1 1.7 1.7 0 0 0-.3-1.8l-.1-.1a2 2 0 1 1 2.8-2.8l.1.1a1.7 1.7 0 0 0 1.8.3H9a1.7 1.7 0 0 0 1-1.5V3a2 2 0 1 1 4 0v.1a1.7 1.7 0 0 0 1 1.5 1.7 1.7 0 0 0 1.8-.3l.1-.1a2 2 0 1 1 2.8 2.8l-.1.1a1.7 1.7 0 0 0-.3 1.8V9a1.7 1.7 0 0 0 1.5 1H21a2 2 0 1 1 0 4h-.1a1.7 1.7 0 0 0-1.5 1z" />
  </Icon>
);

export const FileIcon = () => (
  <Icon size={14} className="inline-icon">
    <path d="M14 2H6a2 2 0 0 0-2 2v16a2 2 0 0 0 2 2h12a2 2 0 0 0 2-2V8z" />
    <path d="M14 2v6h6" />
  </Icon>
);

export const LinkIcon = () => (
  <Icon size={14} className="inline-icon">
    <path d="M10 13a5 5 0 0 0 7.5.5l3-3a5 5 0 0 0-7-7l-1.7 1.7" />
    <path d="M14 11a5 5 0 0 0-7.5-.5l-3 3a5 5 0 0 0 7 7l1.7-1.7" />
  </Icon>
);

export const DeleteIcon = () => (
  <Icon size={12}>
    <path d="M18 6 6 18M6 6l12 12" />
  </Icon>
);

export const EmptyPicture = () => (
  <svg className="empty-picture" width="48" height="48" viewBox="0 0 48 48" fill="none" stroke="currentColor"
    strokeWidth="2" aria-hidden="true" focusable="false">
    <rect x="10" y="8" width="28" height="34" rx="4" />
    <rect x="17" y="4" width="14" height="8" rx="2" />
    <path d="M17 22h14M17 29h9" strokeLinecap="round" />
  </svg>
);
