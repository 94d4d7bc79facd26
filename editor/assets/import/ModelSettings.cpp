/*
 * Reports a model's size for the inspector and saves the import settings sidecar that sits next to
 * the model's source. ModelFactsFor loads the converted file through the shared model cache and
 * reads both settings files. SaveModelSettings writes the sidecar, then starts a background
 * conversion again for the heavy convertible models HeavyMeshNeedsAsyncImport picks, or asks the
 * cache to evict a glTF model so that it reloads.
 */
#include "editor/assets/import/ModelSettings.h"

#include "editor/assets/gltf/ImportedModelCache.h"
#include "editor/assets/import/ImportCache.h"
#include "editor/assets/import/ModelImportJob.h"
#include "editor/legacy/base/EditorLog.h"
#include "editor/legacy/base/ProjectPaths.h"

ModelFacts ModelFactsFor(const std::string& path) {
    ModelFacts f;
    const std::string src = ModelSourcePath(path.c_str());
    std::string glb;
    if (!ModelConversionCacheReady(src.c_str(), glb)) {
        // Before conversion, the only fact given is whether this source is running or queued in
        // the import job.
        f.converting = g_modelImportJob.running.load() && g_modelImportJob.source == src;
        for (const std::string& q : g_modelImportQueue) f.converting = f.converting || q == src;
        return f;
    }
    // The same text the entities store: one cached model serves both.
    ImportedModel* model = GetOrLoadImportedModel(StoredModelPath(glb).c_str());
    Vec3 lo, hi;
    if (!model || !ImportedModelBounds(*model, lo, hi)) return f;
    const ImportSettings kept = ReadImportSettingsFile(ImportSettingsFileFor(glb));
    const ImportSettings own = ReadImportSettingsFile(src + kImportSidecarSuffix);
    // unitScale comes from the settings kept with the converted file, and scale comes from the
    // user's sidecar when it sets one. For example, a unitScale of 0.01 and no user scale turn a
    // box 200 units across into 2 metres.
    f.unitScale = kept.refused ? 1.0 : kept.options.unitScale;
    f.scale = !own.refused && own.options.scaleSet ? own.options.scale : f.unitScale;
    f.sizeMetres = (hi - lo) * float(f.scale);
    f.known = true;
    return f;
}

ImportSettings LoadModelSettingsForEdit(const std::string& path) {
    return ReadImportSettingsFile(ModelSourcePath(path.c_str()) + kImportSidecarSuffix);
}

bool SaveModelSettings(const std::string& path, const ImportSettings& settings) {
    const std::string src = ModelSourcePath(path.c_str());
    const std::string sidecar = src + kImportSidecarSuffix;
    // Refused settings are logged with their messages joined by "; " and are never written.
    if (settings.refused) {
        std::string why;
        for (const std::string& m : settings.messages) why += (why.empty() ? "" : "; ") + m;
        Log(3, "Import settings not saved: %s: %s", sidecar.c_str(), why.c_str());
        return false;
    }
    if (!WriteImportSettingsFile(sidecar, settings)) {
        Log(4, "Import settings could not be written: %s", sidecar.c_str());
        return false;
    }
    if (IsConvertibleModelPath(src)) {
        // Convertible models that HeavyMeshNeedsAsyncImport does not pick only log the save here.
        if (HeavyMeshNeedsAsyncImport(src.c_str())) {
            Log(2, "Import settings saved: %s; converting again", sidecar.c_str());
            StartAsyncModelImport(src.c_str(), false);
        } else {
            Log(2, "Import settings saved: %s", sidecar.c_str());
        }
        return true;
    }
    // A glTF file is its own conversion: it loads again with the settings.
    RequestImportedModelEviction(src);
    Log(2, "Import settings saved: %s; the model reloads", sidecar.c_str());
    return true;
}
