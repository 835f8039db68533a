// One clip: number and kind badges, pin, source, age and use count over a body that shows the clip by its kind.
// Clip text is always rendered as text, never as markup.
import { useEffect, useState } from 'react';
import { convertFileSrc, invoke } from '../public/bridge.js';
import { ageText, badgeKind, bodyKind, fileNames, linkText } from './clipFormat.js';
import { openClipContextMenu } from './contextMenu.js';
import { DeleteIcon, FileIcon, LinkIcon } from './icons.jsx';
import { t } from './locale.js';
import { logger } from './pageLog.js';

const BADGE_LABEL = {
  text: 'panel.card.type.text',
  rich: 'panel.card.type.rich',
  image: 'panel.card.type.image',
  file: 'panel.card.type.file',
  json: 'panel.card.type.json',
};

// The thumbnail through the asset protocol; `version` counts the image's edits so the webview reloads it.
function Thumbnail({ id, version }) {
  const [url, setUrl] = useState(null);
  useEffect(() => {
    let live = true;
    invoke('get_clip_thumbnail_path', { id }).then(
      (path) => {
        if (!live) return;
        const address = convertFileSrc(path);
        setUrl(version > 0 ? `${address}?v=${version}` : address);
      },
      (error) => {
        if (!live) return;
        logger.error('ClipCard', `get_clip_thumbnail_path failed for clip ${id}`, error);
        setUrl(null);
      },
    );
    return () => {
      live = false;
    };
  }, [id, version]);

  if (!url) return <div className="thumb-placeholder" />;
  const onError = () => {
    logger.error('ClipCard', `image load failed for clip ${id} url=${url}`);
    setUrl(null);
  };
  return <img className="thumb" src={url} alt={t('panel.card.imageAlt')} onError={onError} draggable={false} />;
}

function CardBody({ clip, imageVersion }) {
  switch (bodyKind(clip)) {
    case 'image':
      return <Thumbnail id={clip.id} version={imageVersion} />;
    case 'files':
      return (
        <ul className="file-list">
          {fileNames(clip.text_content).map((name, line) => (
            <li key={line}>
              <FileIcon />
              <span dir="auto">{name}</span>
            </li>
          ))}
        </ul>
      );
    case 'link':
      return (
        <p className="clip-text link" dir="auto">
          <LinkIcon />
          {linkText(clip.text_content)}
        </p>
      );
    default:
      return (
        <p className={clip.content_type === 'html' ? 'clip-text' : 'clip-text mono'} dir="auto">
          {clip.text_content ?? ''}
        </p>
      );
  }
}

export function ClipCard({ store, clip, index, offset, selected, onSelect, imageVersion }) {
  const kind = badgeKind(clip);
  const onClick = (event) => {
    if (!event.ctrlKey && !event.metaKey) onSelect(index);
  };
  const onContextMenu = (event) => {
    event.preventDefault();
    event.stopPropagation();
    openClipContextMenu(store, clip, event.clientX, event.clientY);
  };
  const onDelete = (event) => {
    event.stopPropagation();
    store.deleteClip(clip.id);
  };

  return (
    <article className={selected ? 'clip-card selected' : 'clip-card'} style={{ insetInlineStart: `${offset}px` }}
      data-clip-id={clip.id} aria-selected={selected} onClick={onClick}
      onDoubleClick={() => store.pasteClip(clip.id)} onContextMenu={onContextMenu}>
      <header className="card-header">
        <div className="badges">
          {index < 9 && <span className="number-badge">{index + 1}</span>}
          <span className={`type-badge ${kind}`}>{t(BADGE_LABEL[kind])}</span>
        </div>
        <div className="card-meta">
          {clip.is_pinned && <span className="pin">📌</span>}
          {clip.source_app && <span className="source" dir="auto">{clip.source_app}</span>}
          {clip.source_app && <span>·</span>}
          <span className="age">{ageText(clip.created_at)}</span>
          {clip.use_count > 1 && <span>· {clip.use_count}x</span>}
        </div>
      </header>
      <div className="card-body">
        <CardBody clip={clip} imageVersion={imageVersion} />
      </div>
      <button type="button" className="delete-button" title={t('panel.card.delete.title')}
        aria-label={t('panel.card.delete.ariaLabel')} onClick={onDelete}
        onDoubleClick={(event) => event.stopPropagation()}>
        <DeleteIcon />
      </button>
    </article>
  );
}
