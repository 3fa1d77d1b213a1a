#include "setup/texts.hpp"

#include "base/language.hpp"
#include "ui/text_keys/setup.hpp"
#include "ui/text_lookup.hpp"

namespace veknative::setup {

std::string_view ui_text(ui::UiTextKey key, bool chinese) { return ui::ui_text(base::ui_language_for(chinese), key); }

std::string ui_fill(std::string_view text, std::string_view name, std::string_view value) {
  return ui::fill_placeholders(text, {{name, std::string(value)}});
}

std::string ui_fill(std::string_view text, const ui::FillPairs& pairs) { return ui::fill_placeholders(text, pairs); }

std::string_view action_text(ActionText which, bool chinese) {
  namespace text_key = ui::text_key;
  switch (which) {
    case ActionText::NoNpmBesideNode: return ui_text(text_key::NpmNotFoundNext, chinese);
    case ActionText::NoLaunchMethod0: return ui_text(text_key::NodeJsNotFoundPrepareRuntimeFrom, chinese);
    case ActionText::NoLaunchMethod1: return ui_text(text_key::NodeJsInstalledButNeither, chinese);
    case ActionText::NoLaunchMethod2: return ui_text(text_key::NoLaunchMethodAvailableOn, chinese);
  }
  return {};
}

std::string runtime_failure_text(const runtime::RuntimeFailed& f, bool chinese) {
  namespace text_key = ui::text_key;
  using F = runtime::RuntimeFailure;
  std::string why = f.reason;  // on this computer: the step's own words
  auto worded = [&](ui::UiTextKey key) {
    return ui_fill(ui_text(key, chinese), {{"file", f.file}, {"reason", f.reason}});
  };
  if (f.kind == F::Unreachable)
    return ui_fill(ui_text(text_key::RuntimePreparationFailedReason, chinese), "reason",
                   ui_text(text_key::CouldNotReachDownload, chinese));
  if (!f.file.empty()) switch (f.kind) {
      case F::Local: break;
      case F::Unreachable: break;
      case F::Download: why = worded(text_key::CouldNotDownloadFile); break;
      case F::Incomplete: why = worded(text_key::DownloadFileEndedBefore); break;
      case F::NoDigest: why = worded(text_key::DigestListHasNoLine); break;
      case F::TwoDigests: why = worded(text_key::DigestListDisagrees); break;
      case F::BadDigest: why = worded(text_key::DigestListMalformed); break;
      case F::PinnedDisagrees: why = worded(text_key::PinnedDigestDisagrees); break;
      case F::Damaged: why = worded(text_key::FileDoesNotMatch); break;
      case F::Unpack: why = worded(text_key::CouldNotUnpackFile); break;
    }
  return ui_fill(ui_text(text_key::RuntimePreparationFailedReason, chinese), "reason", why);
}

std::string_view launch_failure_text(host::LaunchFailureKind kind, bool chinese) {
  namespace text_key = ui::text_key;
  using K = host::LaunchFailureKind;
  switch (kind) {
    case K::MissingRuntime: return ui_text(text_key::NoNodeJsRuntimeFound, chinese);
    case K::CheckoutUnusable: return ui_text(text_key::SelectedSourceCheckoutCannot, chinese);
    case K::InterpreterNotResolved: return ui_text(text_key::HostCouldNotResolve, chinese);
    case K::RegistryUnreachable: return ui_text(text_key::NpmRegistryCouldNot, chinese);
    case K::PackageUnavailable: return ui_text(text_key::RegistryHasNoInstallable, chinese);
    case K::NodeTooOld: return ui_text(text_key::InstalledNodeJsToo, chinese);
    case K::PortBusy: return ui_text(text_key::PortAlreadyInUse, chinese);
    case K::PermissionDenied: return ui_text(text_key::SystemDeniedPermission, chinese);
    case K::TimedOut: return ui_text(text_key::HostDidNotStart, chinese);
    case K::Unknown: break;
  }
  return ui_text(text_key::HostFailedStart, chinese);
}

}  // namespace veknative::setup
