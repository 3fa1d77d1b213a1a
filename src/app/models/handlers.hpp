// The models page's handlers: the new-model wizard and the model-row editor, the model rows'
// deletion, the public catalogue's arrival and the endpoint tests. Every kind goes to the
// feature's one update, which takes the page's room (the App builds it: room_builders.cpp).
// Each entry X(Kind, function) registers `function` as the handler of `kind::Kind`.
#pragma once

#define VEK_MODELS_HANDLERS(X) \
  X(ModelFormClose, update) \
  X(ModelProviderSearchEdited, update) \
  X(ModelCatalogSearchEdited, update) \
  X(ModelProviderChoose, update) \
  X(ModelWizardBack, update) \
  X(ModelWizardNext, update) \
  X(ModelApiKeyEdited, update) \
  X(ModelApiKeyShowToggle, update) \
  X(ModelBaseUrlOverrideEdited, update) \
  X(ModelCatalogPick, update) \
  X(ModelCustomProviderNew, update) \
  X(ModelRouteIdEdited, update) \
  X(ModelDisplayNameEdited, update) \
  X(ModelBaseUrlEdited, update) \
  X(ModelProtocolChosen, update) \
  X(ModelRowAdd, update) \
  X(ModelRowRemove, update) \
  X(ModelRowIdEdited, update) \
  X(ModelRowNameEdited, update) \
  X(ModelRowContextEdited, update) \
  X(ModelRowOutputEdited, update) \
  X(ModelRowImageToggle, update) \
  X(ModelProbeStart, update) \
  X(ModelProbeResult, update) \
  X(ModelsAdd, update) \
  X(ModelCatalogLoaded, update) \
  X(ModelDeleteAsk, update) \
  X(ModelDeleteCancel, update) \
  X(ModelDeleteConfirm, update) \
  X(ModelRowEdit, update) \
  X(ModelEditIdEdited, update) \
  X(ModelEditNameEdited, update) \
  X(ModelEditContextEdited, update) \
  X(ModelEditOutputEdited, update) \
  X(ModelEditImageToggle, update) \
  X(ModelRowSave, update)

// The composer's model picker's list is in models/picker_handlers.hpp.
