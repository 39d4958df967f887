// An empty product library: it exports nothing and runs nothing when loaded.
// It lies beside the launcher so that the launcher's loading path is taken.
