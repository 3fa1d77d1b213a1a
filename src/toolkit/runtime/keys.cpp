#include "toolkit/runtime/keys.hpp"

#include <QDropEvent>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>
#include <QWheelEvent>

#include "toolkit/text/text.hpp"

namespace veknative::toolkit {

std::uint32_t modifiers_from_qt(int m) {
  std::uint32_t out = 0;
  if (m & Qt::ShiftModifier) out |= kShift;
  if (m & Qt::ControlModifier) out |= kCtrl;
  if (m & Qt::AltModifier) out |= kAlt;
  if (m & Qt::MetaModifier) out |= kLogo;
  return out;
}

Key key_from_qt(int k, int mods, const std::string& text) {
  Key key;
  switch (k) {
    case Qt::Key_Return:
    case Qt::Key_Enter: key.named = NamedKey::Enter; return key;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: key.named = NamedKey::Tab; return key;
    case Qt::Key_Space: key.named = NamedKey::Space; return key;
    case Qt::Key_Backspace: key.named = NamedKey::Backspace; return key;
    case Qt::Key_Delete: key.named = NamedKey::Delete; return key;
    case Qt::Key_Insert: key.named = NamedKey::Insert; return key;
    case Qt::Key_Home: key.named = NamedKey::Home; return key;
    case Qt::Key_End: key.named = NamedKey::End; return key;
    case Qt::Key_PageUp: key.named = NamedKey::PageUp; return key;
    case Qt::Key_PageDown: key.named = NamedKey::PageDown; return key;
    case Qt::Key_Left: key.named = NamedKey::ArrowLeft; return key;
    case Qt::Key_Right: key.named = NamedKey::ArrowRight; return key;
    case Qt::Key_Up: key.named = NamedKey::ArrowUp; return key;
    case Qt::Key_Down: key.named = NamedKey::ArrowDown; return key;
    case Qt::Key_Escape: key.named = NamedKey::Escape; return key;
    case Qt::Key_Print: key.named = NamedKey::PrintScreen; return key;
    case Qt::Key_Pause: key.named = NamedKey::Pause; return key;
    case Qt::Key_Menu: key.named = NamedKey::ContextMenu; return key;
    case Qt::Key_Shift: key.named = NamedKey::Shift; return key;
    case Qt::Key_Control: key.named = NamedKey::Control; return key;
    case Qt::Key_Alt:
    case Qt::Key_AltGr: key.named = NamedKey::Alt; return key;
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R: key.named = NamedKey::Super; return key;
    case Qt::Key_CapsLock: key.named = NamedKey::CapsLock; return key;
    case Qt::Key_NumLock: key.named = NamedKey::NumLock; return key;
    case Qt::Key_ScrollLock: key.named = NamedKey::ScrollLock; return key;
    default: break;
  }
  if (k >= Qt::Key_F1 && k <= Qt::Key_F12) {
    key.named = NamedKey(int(NamedKey::F1) + (k - Qt::Key_F1));
    return key;
  }
  // Under Ctrl or Alt the text is a control character: use the key code instead.
  bool chord = mods & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
  if (!chord && !text.empty() && static_cast<unsigned char>(text[0]) >= 0x20 && text[0] != 0x7f) {
    key.character = text;
    return key;
  }
  if (k >= Qt::Key_A && k <= Qt::Key_Z) {
    char c = char('a' + (k - Qt::Key_A));
    if (mods & Qt::ShiftModifier) c = char(c - 'a' + 'A');
    key.character = std::string(1, c);
  } else if (k > 0 && k < 0x110000 && QChar::isPrint(char32_t(k))) {
    char32_t cp = char32_t(k);
    key.character = from_qstring(QString::fromUcs4(&cp, 1).toLower());
  }
  return key;
}

namespace {
MouseButton button_from_qt(Qt::MouseButton b) {
  switch (b) {
    case Qt::LeftButton: return MouseButton::Left;
    case Qt::RightButton: return MouseButton::Right;
    case Qt::MiddleButton: return MouseButton::Middle;
    case Qt::BackButton: return MouseButton::Back;
    case Qt::ForwardButton: return MouseButton::Forward;
    default: return MouseButton::Other;
  }
}
bool is_modifier_key(int k) {
  return k == Qt::Key_Shift || k == Qt::Key_Control || k == Qt::Key_Alt || k == Qt::Key_Meta || k == Qt::Key_AltGr;
}
}  // namespace

bool translate_event(QEvent* e, const std::optional<Point>& cursor, std::uint32_t modifiers, std::vector<Event>& out) {
  switch (e->type()) {
    case QEvent::MouseMove: {
      auto* m = static_cast<QMouseEvent*>(e);
      out.push_back(ev::CursorMoved{{float(m->position().x()), float(m->position().y())}});
      return true;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseButtonRelease: {
      auto* m = static_cast<QMouseEvent*>(e);
      Point p{float(m->position().x()), float(m->position().y())};
      if (!cursor || !(*cursor == p)) out.push_back(ev::CursorMoved{p});
      if (e->type() == QEvent::MouseButtonRelease) {
        out.push_back(ev::ButtonReleased{button_from_qt(m->button())});
      } else {
        out.push_back(ev::ButtonPressed{button_from_qt(m->button())});
      }
      return true;
    }
    case QEvent::Wheel: {
      auto* w = static_cast<QWheelEvent*>(e);
      Point p{float(w->position().x()), float(w->position().y())};
      if (!cursor || !(*cursor == p)) out.push_back(ev::CursorMoved{p});
      if (!w->pixelDelta().isNull()) {
        out.push_back(ev::WheelScrolled{false, float(w->pixelDelta().x()), float(w->pixelDelta().y())});
      } else {
        out.push_back(ev::WheelScrolled{true, float(w->angleDelta().x()) / 120.f, float(w->angleDelta().y()) / 120.f});
      }
      return true;
    }
    case QEvent::Leave: out.push_back(ev::CursorLeft{}); return true;
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
      auto* k = static_cast<QKeyEvent*>(e);
      std::uint32_t mods = modifiers_from_qt(int(k->modifiers()));
      std::string text = from_qstring(k->text());
      Key key = key_from_qt(k->key(), int(k->modifiers()), text);
      if (e->type() == QEvent::KeyPress) {
        bool chord = k->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
        if (chord || (!text.empty() && static_cast<unsigned char>(text[0]) < 0x20)) text.clear();
        out.push_back(ev::KeyPressed{key, mods, text});
      } else {
        out.push_back(ev::KeyReleased{key, mods});
      }
      // Qt has no modifiers-changed event: synthesise it from modifier keys.
      if (is_modifier_key(k->key()) && mods != modifiers) out.push_back(ev::ModifiersChanged{mods});
      return true;
    }
    case QEvent::InputMethod: {
      auto* im = static_cast<QInputMethodEvent*>(e);
      ev::InputMethod m;
      m.commit = from_qstring(im->commitString());
      m.preedit = from_qstring(im->preeditString());
      m.replace_from = im->replacementStart();
      m.replace_length = im->replacementLength();
      for (const auto& a : im->attributes())
        if (a.type == QInputMethodEvent::Cursor) m.preedit_cursor = a.start;
      out.push_back(std::move(m));
      e->accept();
      return true;
    }
    case QEvent::FocusIn:
      out.push_back(ev::WindowFocused{});
      // Keys may have been pressed or released while away: read the real state.
      out.push_back(ev::ModifiersChanged{modifiers_from_qt(int(QGuiApplication::queryKeyboardModifiers()))});
      return true;
    case QEvent::FocusOut:
      out.push_back(ev::WindowUnfocused{});
      out.push_back(ev::ModifiersChanged{0});
      return true;
    case QEvent::DragEnter:
    case QEvent::Drop: {
      auto* d = static_cast<QDropEvent*>(e);
      const QMimeData* md = d->mimeData();
      if (!md || !md->hasUrls()) return false;
      bool any = false;
      for (const QUrl& u : md->urls()) {
        if (!u.isLocalFile()) continue;
        any = true;
        if (e->type() == QEvent::DragEnter) {
          out.push_back(ev::FileHovered{from_qstring(u.toLocalFile())});
        } else {
          out.push_back(ev::FileDropped{from_qstring(u.toLocalFile())});
        }
      }
      if (any) d->acceptProposedAction();
      return any;
    }
    case QEvent::DragMove: {
      auto* d = static_cast<QDropEvent*>(e);
      if (d->mimeData() && d->mimeData()->hasUrls()) d->acceptProposedAction();
      return true;
    }
    case QEvent::DragLeave: out.push_back(ev::FilesHoveredLeft{}); return true;
    case QEvent::Close: out.push_back(ev::CloseRequested{}); return true;
    default: return false;
  }
}

}  // namespace veknative::toolkit
