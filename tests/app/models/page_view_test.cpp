// The Models page drawn from a running App: the models step of a Host provider offers a Test on
// the rows typed by hand as on its catalogue models, so the saved models can be tested.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/models/state.hpp"
#include "providers/form.hpp"
#include "providers/provider_rows.hpp"
#include "app/app.hpp"
#include "app/models/messages.hpp"
#include "app/models/view.hpp"
#include "app_harness.hpp"
#include "ui/palette_fwd.hpp"
#include "view_probe.hpp"

namespace veknative::app {
namespace models_page_view_test {

TEST(ModelsPageView, RowsTypedForAHostProviderCarryATest) {
  testing::Harness h(testing::english());
  providers::ModelFormState form = providers::new_models_form();
  providers::ProviderRow row;
  row.id = row.name = "acme";
  row.settings_ns = "llm-pi-ai";
  row.settings_path = {"providers", "acme"};
  form.provider_rows = {row};
  form.selected_provider = 0;
  form.base_url = "http://127.0.0.1:9/v1";
  form.existing_api = "openai-completions";  // a protocol the client speaks
  form.api_key = "k";
  form.step = providers::WizardStep::models;
  form.model_rows[0].id = "typed-1";
  h.app().models.model_form = form;

  testing::ViewProbe probe(models_view::models_page(h.app(), ui::palette_for(0)), {640, 1400});
  bool tested = false;
  for (float x = 500; x < 640 && !tested; x += 8)  // the buttons stand at the right end
    for (const auto& m : probe.scan(x, 0, 1400, 4)) tested = tested || m == msg::ModelProbeStart("typed-1");
  EXPECT_TRUE(tested);
}

}  // namespace models_page_view_test
}  // namespace veknative::app
