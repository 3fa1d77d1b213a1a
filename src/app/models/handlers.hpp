// The models page's handlers: the new-model wizard and the model-row editor, the model rows'
// deletion, the public catalogue's arrival and the endpoint tests. Every kind goes to one entry
// that hands the page's records to the feature's update.
// Each entry X(Kind, function) registers `function` as the handler of `kind::Kind`.
#pragma once

#define VEK_MODELS_HANDLERS(X)                     \
  X(ModelFormClose, models_page)                   \
  X(ModelProviderSearchEdited, models_page)        \
  X(ModelCatalogSearchEdited, models_page)         \
  X(ModelProviderChoose, models_page)              \
  X(ModelWizardBack, models_page)                  \
  X(ModelWizardNext, models_page)                  \
  X(ModelApiKeyEdited, models_page)                \
  X(ModelApiKeyShowToggle, models_page)            \
  X(ModelBaseUrlOverrideEdited, models_page)       \
  X(ModelCatalogPick, models_page)                 \
  X(ModelCustomProviderNew, models_page)           \
  X(ModelRouteIdEdited, models_page)               \
  X(ModelDisplayNameEdited, models_page)           \
  X(ModelBaseUrlEdited, models_page)               \
  X(ModelProtocolChosen, models_page)              \
  X(ModelRowAdd, models_page)                      \
  X(ModelRowRemove, models_page)                   \
  X(ModelRowIdEdited, models_page)                 \
  X(ModelRowNameEdited, models_page)               \
  X(ModelRowContextEdited, models_page)            \
  X(ModelRowOutputEdited, models_page)             \
  X(ModelRowImageToggle, models_page)              \
  X(ModelProbeStart, models_page)                  \
  X(ModelProbeResult, models_page)                 \
  X(ModelsAdd, models_page)                        \
  X(ModelCatalogLoaded, models_page)               \
  X(ModelDeleteAsk, models_page)                   \
  X(ModelDeleteCancel, models_page)                \
  X(ModelDeleteConfirm, models_page)               \
  X(ModelRowEdit, models_page)                     \
  X(ModelEditIdEdited, models_page)                \
  X(ModelEditNameEdited, models_page)              \
  X(ModelEditContextEdited, models_page)           \
  X(ModelEditOutputEdited, models_page)            \
  X(ModelEditImageToggle, models_page)             \
  X(ModelRowSave, models_page)

// The composer's model picker's list is in models/picker_handlers.hpp.
