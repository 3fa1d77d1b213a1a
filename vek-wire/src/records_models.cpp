#include "records_desc.hpp"

using namespace vek::wire;
using vek::wire::detail::kDefault;
using vek::wire::detail::kRequired;

VEK_DEFINE_RECORD(ModelCatalogModel, "ModelCatalogModel", VEK_FIELD(ModelCatalogModel, id, "id", kRequired),
                  VEK_FIELD(ModelCatalogModel, name, "name", kRequired),
                  VEK_FIELD(ModelCatalogModel, description, "description", kDefault),
                  VEK_FIELD(ModelCatalogModel, reasoning, "reasoning", kDefault),
                  VEK_FIELD(ModelCatalogModel, input_modalities, "inputModalities", kDefault))

VEK_DEFINE_RECORD(ModelProviderGroup, "ModelProviderGroup", VEK_FIELD(ModelProviderGroup, id, "id", kRequired),
                  VEK_FIELD(ModelProviderGroup, name, "name", kRequired),
                  VEK_FIELD(ModelProviderGroup, models, "models", kDefault))

VEK_DEFINE_RECORD(ModelCatalogFailure, "ModelCatalogFailure", VEK_FIELD(ModelCatalogFailure, id, "id", kRequired),
                  VEK_FIELD(ModelCatalogFailure, name, "name", kRequired),
                  VEK_FIELD(ModelCatalogFailure, message, "message", kRequired))

VEK_DEFINE_RECORD(ModelCatalog, "ModelCatalog",
                  ::vek::wire::detail::make_field<ModelCatalog, &ModelCatalog::default_>("default", {}, "default",
                                                                                         kDefault),
                  VEK_FIELD(ModelCatalog, groups, "groups", kDefault),
                  VEK_FIELD(ModelCatalog, failures, "failures", kDefault))

namespace vek::wire {

VEK_RECORD_READERS(ModelCatalogModel, read_model_catalog_model)
VEK_RECORD_READERS(ModelProviderGroup, read_model_provider_group)
VEK_RECORD_READERS(ModelCatalogFailure, read_model_catalog_failure)
VEK_RECORD_READERS(ModelCatalog, read_model_catalog)
VEK_LIST_READER(ModelCatalogModel, read_model_catalog_models)
VEK_LIST_READER(ModelProviderGroup, read_model_provider_groups)
VEK_LIST_READER(ModelCatalogFailure, read_model_catalog_failures)

}  // namespace vek::wire
