// The App's own chains that features ask for by message: each works on the records of several
// features or on the session model, whose one writer is the App. A feature posts the message
// (effect::Post) and the App handles it after the poster, in order.
// Each entry X(Kind, function) registers `function` as the handler of `kind::Kind`.
#pragma once

#define VEK_REQUEST_HANDLERS(X) X(HostSwitch, host_switch) X(PairingStarted, pairing_started)
