/*
 * Turns the model table into JSON in table order, dividing as a double because integer division
 * would make 2 tenths 0.
 */
#include "translate/models.hpp"

namespace larkspurnote {

nlohmann::ordered_json translate_models_json() {
    auto models = nlohmann::ordered_json::array();
    for (const auto& row : kTranslateModels) {
        models.push_back({{"id", row.id},
                          {"name", row.name},
                          {"provider", row.provider},
                          {"cost_multiplier", static_cast<double>(row.cost_tenths) / 10}});
    }
    return models;
}

}  // namespace larkspurnote
