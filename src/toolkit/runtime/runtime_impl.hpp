// The runtime's state and the work it does, shared by the files that build it: messages, tasks
// and events (runtime.cpp), drawing a frame (runtime_paint.cpp) and stepping animations
// (runtime_animations.cpp). Nothing outside the runtime includes this.
#pragma once

#include <QImage>
#include <QObject>
#include <QRegion>
#include <QSize>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "toolkit/render/animation_steps.hpp"
#include "toolkit/render/fill_covers.hpp"
#include "toolkit/render/frame_damage.hpp"
#include "toolkit/runtime/runtime.hpp"
#include "toolkit/runtime/task_impl.hpp"

class QPaintDevice;
class QRect;
class QTimer;

namespace veknative::toolkit {

class ImeProxy;

// The device pixels a picture of `logical` at `scale` covers: whole pixels, at least one each way.
inline QSize device_pixels(Size logical, float scale) {
  return {std::max(1, int(std::ceil(logical.width * scale))), std::max(1, int(std::ceil(logical.height * scale)))};
}

// Where results from other threads are posted; emptied when the runtime goes away.
struct Mailbox {
  std::mutex mutex;
  QObject* receiver = nullptr;
  template <class F>
  void post(F&& f) {
    std::lock_guard lock(mutex);
    if (receiver) QMetaObject::invokeMethod(receiver, std::forward<F>(f), Qt::QueuedConnection);
  }
};

struct Runtime::Impl final : Shell {
  ~Impl() override;
  Runtime* self = nullptr;
  std::shared_ptr<Mailbox> mailbox = std::make_shared<Mailbox>();
  Program program;
  WindowHost* host = nullptr;
  Size size_{800, 600};
  float scale_ = 1;
  Element root;
  Tree tree;
  Node node;
  IdStates ids;
  // Where the measured widgets are: gathered from the tree when asked, after a layout or a redraw
  // (a scroll) made the last answer stale, and only while the tree and its layout agree.
  struct Measurements final : LayoutQuery {
    Impl* impl = nullptr;
    const LayoutMap& laid_out() const override { return impl->measured(); }
  } measurements;
  mutable LayoutMap measured_map;
  mutable bool measured_stale = true;
  bool tree_settled = true;
  const LayoutMap& measured() const;
  bool view_dirty = true;
  bool redraw = true;
  std::optional<Point> cursor;
  std::uint32_t modifiers = 0;
  CursorShape shape = CursorShape::Default;
  std::deque<Msg> queue;
  std::vector<std::shared_ptr<const Task::Action>> pending_ops;
  // Messages held until the window presents its next frame.
  std::vector<Msg> after_frame;
  std::unique_ptr<QObject> receiver = std::make_unique<QObject>();
  std::unique_ptr<ImeProxy> ime;
  bool ime_on = false, ime_hidden = false;
  Rect ime_rect;
  std::uint64_t frames = 0, layouts = 0, unchanged_batches = 0, animation_frames = 0;
  // Animations: where the last frame drew them, how many looks each shows over a cycle and the
  // look each shows now, the clock they follow in a window (or the phase or time set for them),
  // the phase the frame being drawn follows, the timer that steps them, and the step waiting for
  // its paint: the animations whose look changed, at the phase it found.
  std::vector<Rect> animated;
  std::vector<int> animated_looks, shown_looks;
  std::chrono::steady_clock::time_point animation_start = std::chrono::steady_clock::now();
  std::optional<float> fixed_phase;
  std::optional<double> fixed_ms;
  std::optional<float> frame_phase;
  std::unique_ptr<QTimer> animation_timer;
  bool animation_due = false;
  std::vector<std::size_t> due_animations;
  float due_phase = 0;
  double last_step_ms = -1e9;  // when the last frame was drawn, on the animations' clock
  // The pixels animation steps drew over the frame taken down last: the next whole frame draws
  // them again whatever its own drawing of them.
  QRegion stepped_over;
  // Whether the last frame drawn whole drew overlays (a tooltip), which lie over everything and
  // come from widgets anywhere: an animation step then passes over no widget.
  bool overlays_shown = false;
  bool processing = false;
  bool started = false;
  std::function<std::string()> clip_read;
  std::function<void(std::string)> clip_write;
  // What drew the last frame on a surface that keeps it: the image render() hands out, or a
  // window's backing store.
  struct Kept {
    std::unique_ptr<FrameRecorder> recorder;
    DrawnFrame drawn;
    bool valid = false;
  };
  // Frames that copied a scrolled layer's pixels by its shift instead of drawing them.
  std::uint64_t shifted_frames = 0;
  QImage frame;
  Kept frame_kept, window_kept;
  // The boxes' fills the last frame's recording took down, and while a frame is drawn within its
  // damage, those of them it passes over there (a later opaque fill paints every pixel over).
  std::vector<FillCover> fills;
  bool taking_fills = false;
  const std::vector<FillPass>* fill_skips = nullptr;
  const QPaintDevice* window_surface = nullptr;
  // The pixels under the animations of the last frame, for its steps.
  AnimationBackdrops backdrops;

  struct TimerEntry {
    std::chrono::milliseconds period;
    Msg msg;
    std::unique_ptr<QTimer> timer;
  };
  std::vector<TimerEntry> timers;
  // The one-shot timers for points in time; `fired` keeps one that went off from going off again
  // while the program still asks for it.
  struct DeadlineEntry {
    std::chrono::steady_clock::time_point deadline;
    Msg msg;
    std::unique_ptr<QTimer> timer;
    bool fired = false;
  };
  std::vector<DeadlineEntry> deadlines;
  std::uint64_t timers_made = 0;
  std::vector<std::shared_ptr<const Subscription::Recipe>> listeners;
  // Sources filled by other threads; `pending` merges the wakes that come before the drain runs.
  struct SourceEntry {
    std::shared_ptr<const Subscription::Recipe> recipe;
    std::shared_ptr<std::atomic<bool>> pending = std::make_shared<std::atomic<bool>>(false);
  };
  std::vector<SourceEntry> sources;
  static const Subscription::Recipe::Source& source_of(const SourceEntry& e);
  static void detach_source(const SourceEntry& e);
  void attach_source(const SourceEntry& e);
  void drain_source(const std::string& id);

  // ---- Shell ----
  void request_redraw() override;
  std::string clipboard_text() override;
  void set_clipboard_text(const std::string& text) override;
  void input_method_changed(const Rect& caret, bool enabled, bool secure) override;
  float scale_factor() const override { return scale_; }
  void request_relayout() override;
  bool relayout_wanted = false;
  std::unique_ptr<QTimer> redraw_timer;
  void request_redraw_in(int ms) override;

  Theme theme() const { return program.theme ? program.theme() : Theme::light(); }

  // ---- view and layout ----
  ViewTimes view_times;
  void rebuild();
  void relayout();
  void ensure_view();

  void apply_operations();

  // ---- messages and tasks ----
  void post(std::function<void()> f);
  void deliver(Msg m);
  // Runs the queued messages on the next turn of the loop (unless the runtime went away by then).
  void process_next_turn();
  // Runs the queued messages; true when one of them changed the view, which is then built again.
  // A batch whose every task says it changed nothing builds no view and draws nothing.
  bool process();

  void run_task(const Task& task);

  void run_action(const std::shared_ptr<const Task::Action>& a);

  void open_dialog(const std::shared_ptr<const Task::Action>& a, const act::Dialog& d);

  void update_subscriptions();
  void keep_deadline(const Subscription::Recipe::At& at, std::vector<DeadlineEntry>& next);
  void deadline_due(QTimer* timer);

  void update_cursor();

  // ---- events ----
  // A key that types text (no Ctrl or Alt chord) or text from an input method.
  static bool types_text(const Event& e);
  // Typed text that no widget would take goes to the program's default field: it takes the
  // keyboard when nothing else asked for it.
  void focus_default_field();
  // Tab within the topmost focus scope: the next field (the previous one with `backwards`) takes
  // the keyboard. False when there is no scope or no field in it.
  bool move_focus(bool backwards);
  // Publishes the message of the button that has the keyboard; false when none has it.
  bool press_focused_button();
  // Tab brought the keyboard to a button, which may still have it (only Tab gives a button the
  // keyboard, so while this is false no key needs to look for one).
  bool button_focused = false;

  void dispatch(const Event& e);

  // Draws the whole tree; `within` (logical) bounds what the painter can change, so text outside
  // it is passed over. With `cull`, widgets outside that rectangle are passed over too (their
  // drawing, shadows included, must not reach into `within`). Only a frame drawn whole tells
  // where the animations are.
  // With `taps`, the animations within the damage are passed over and told there.
  void draw_frame(QPainter& p, Size logical, std::optional<Rect> within = std::nullopt,
                  std::optional<Rect> cull = std::nullopt, AnimationTaps* taps = nullptr);
  // Milliseconds on the animations' clock.
  double clock_ms() const;
  float animation_phase() const;
  // How long until the next step: until the first animation's look changes, and no sooner than a
  // step's time after the last frame. None while nothing is animated.
  std::optional<int> next_step_ms() const;
  // A window steps its animations while the last frame drew one, when the next of them changes.
  void sync_animation_timer();
  void step_animations();
  // Takes down where a frame drawn whole drew the animations, their looks and the look each shows.
  void keep_animations(std::vector<Rect> seen, std::vector<int> looks, float phase);
  // Draws an animation step over the frame the w × h surface shows (only the animations moved)
  // and returns the device pixels drawn.
  QRegion draw_animation_step(QPainter& p, int w, int h);
  static constexpr float kMergedStepArea = 128 * 128;
  void paint(QPainter& p, Size logical);
  // Every drawing of one frame shows the animations at the same phase.
  struct PhaseHeld {
    Impl& m;
    explicit PhaseHeld(Impl& impl, std::optional<float> at = std::nullopt) : m(impl) {
      m.frame_phase = at ? *at : m.animation_phase();
    }
    ~PhaseHeld() { m.frame_phase.reset(); }
    PhaseHeld(const PhaseHeld&) = delete;
    PhaseHeld& operator=(const PhaseHeld&) = delete;
  };

  // Takes this frame's drawing down and gives the device pixels where it differs from the frame
  // taken down last in `kept` (all of them when that one is gone or of another size), and the copy
  // of pixels that may come before them.
  FrameChange changes(Kept& kept, int w, int h, float s, const QPaintDevice& like);
  // Makes the copy `change` asks for on the image `p` draws on, or (on another surface) adds the
  // pixels it would have copied to the damage; `moved` is what the surface shows apart from the
  // frame taken down (moved by the copy too). Returns the pixels copied.
  QRegion shift_surface(QPainter& p, FrameChange& change, const QRegion& moved);

  // Returns the device pixels drawn. A step draws at the phase it found; any other frame at the
  // phase of now.
  QRegion paint_over(QPainter& p);

  // Draws the frame on `p`, whose surface shows the last one, where `damage` (device pixels of a
  // w × h surface) says they differ. A paint engine takes its system clip when a painter begins
  // on it: the painter begins again within the damage, and once more as it was for its owner.
  // True when the frame was drawn whole instead. With `pass_covered`, the fills this frame's
  // recording took down that later ones paint over within the damage are passed over (only where
  // nothing is drawn outside it). The damage is drawn a rectangle at a time, within rectangles
  // that take it in (`drawn`, when given, gets the pixels drawn).
  bool draw_damage(QPainter& p, const QRegion& damage, int w, int h, bool cull = false, AnimationTaps* taps = nullptr,
                   bool pass_covered = false, QRegion* drawn = nullptr);

  // The logical rectangle whose drawing can reach device pixels `r`: text is passed over by its
  // line boxes, and a margin keeps ink that reaches past them.
  static Rect ink_bounds(const QRect& r, float s);
  void frame_drawn();
  // After a whole frame (not an animation's step): also lets go of the glyphs and shadow masks
  // it did not use, and sets the rest timer going again.
  void whole_frame_drawn();
  // Once no whole frame was drawn for a while: what lazy elements built far out of view goes
  // (detail::LetGoBeyond; a window's height above and below it is kept), and the memory freed
  // goes back to the system.
  std::unique_ptr<QTimer> rest_timer;
  void rested();
};

}  // namespace veknative::toolkit
