"""The database schema and its migrations. Each step runs once, in order; the
applied version is kept in the database itself."""

from __future__ import annotations

import re
from collections.abc import Iterable

import duckdb

MIGRATIONS: list[str] = [
    # 1: the core tables.
    """
    CREATE TABLE projects (
        id VARCHAR PRIMARY KEY,
        name VARCHAR NOT NULL,
        goal VARCHAR,
        archived BOOLEAN NOT NULL DEFAULT false,
        insight_count INTEGER NOT NULL DEFAULT 0,
        last_screen VARCHAR,
        created_at TIMESTAMPTZ NOT NULL,
        updated_at TIMESTAMPTZ NOT NULL
    );
    CREATE TABLE files (
        id VARCHAR PRIMARY KEY,
        project_id VARCHAR NOT NULL,
        display_name VARCHAR NOT NULL,
        source_path VARCHAR,
        size_bytes BIGINT,
        modified_at DOUBLE,
        sha256 VARCHAR,
        status VARCHAR NOT NULL DEFAULT 'ok',
        checked_at TIMESTAMPTZ,
        created_at TIMESTAMPTZ NOT NULL
    );
    CREATE TABLE datasets (
        id VARCHAR PRIMARY KEY,
        project_id VARCHAR NOT NULL,
        file_id VARCHAR,
        display_name VARCHAR NOT NULL,
        table_name VARCHAR NOT NULL,
        sheet_name VARCHAR,
        sheet_index INTEGER,
        enabled BOOLEAN NOT NULL DEFAULT true,
        chat_disabled BOOLEAN NOT NULL DEFAULT false,
        row_count BIGINT NOT NULL DEFAULT 0,
        col_count INTEGER NOT NULL DEFAULT 0,
        file_size_bytes BIGINT,
        ingested_at TIMESTAMPTZ NOT NULL
    );
    CREATE TABLE column_meta (
        dataset_id VARCHAR NOT NULL,
        column_name VARCHAR NOT NULL,
        position INTEGER NOT NULL,
        dtype VARCHAR,
        display_name VARCHAR,
        classification VARCHAR,
        description VARCHAR,
        description_stale BOOLEAN NOT NULL DEFAULT false,
        unit VARCHAR,
        notes VARCHAR,
        hidden BOOLEAN NOT NULL DEFAULT false,
        orven_written BOOLEAN NOT NULL DEFAULT false,
        indicator_family VARCHAR,
        measurement_level VARCHAR,
        level_source VARCHAR,
        PRIMARY KEY (dataset_id, column_name)
    );
    CREATE TABLE value_labels (
        dataset_id VARCHAR NOT NULL,
        column_name VARCHAR NOT NULL,
        value VARCHAR NOT NULL,
        label VARCHAR NOT NULL,
        PRIMARY KEY (dataset_id, column_name, value)
    );
    CREATE TABLE encodings (
        dataset_id VARCHAR NOT NULL,
        column_name VARCHAR NOT NULL,
        mapping JSON NOT NULL,
        is_stale BOOLEAN NOT NULL DEFAULT false,
        approved BOOLEAN NOT NULL DEFAULT false,
        created_at TIMESTAMPTZ NOT NULL,
        PRIMARY KEY (dataset_id, column_name)
    );
    CREATE TABLE stats_runs (
        id VARCHAR PRIMARY KEY,
        project_id VARCHAR,
        dataset_id VARCHAR NOT NULL,
        test VARCHAR NOT NULL,
        params JSON,
        result JSON,
        created_at TIMESTAMPTZ NOT NULL
    );
    CREATE TABLE settings (
        key VARCHAR PRIMARY KEY,
        value JSON,
        updated_at TIMESTAMPTZ NOT NULL
    );
    CREATE TABLE hints_dismissed (
        id VARCHAR PRIMARY KEY,
        dismissed_at TIMESTAMPTZ NOT NULL
    );
    CREATE TABLE usage_events (
        id VARCHAR PRIMARY KEY,
        event_name VARCHAR NOT NULL,
        payload JSON,
        project_id VARCHAR,
        created_at TIMESTAMPTZ NOT NULL
    );
    CREATE TABLE feature_use (
        feature VARCHAR PRIMARY KEY,
        use_count BIGINT NOT NULL,
        first_used_at TIMESTAMPTZ NOT NULL,
        last_used_at TIMESTAMPTZ NOT NULL
    );
    CREATE TABLE watches (
        id VARCHAR PRIMARY KEY,
        kind VARCHAR NOT NULL,
        dataset_id VARCHAR NOT NULL,
        dataset_name VARCHAR,
        project_id VARCHAR,
        last_score DOUBLE,
        created_at TIMESTAMPTZ NOT NULL,
        UNIQUE (kind, dataset_id)
    );
    CREATE TABLE egress_log (
        id VARCHAR PRIMARY KEY,
        destination VARCHAR NOT NULL,
        outcome VARCHAR,
        created_at TIMESTAMPTZ NOT NULL
    );
    CREATE TABLE client_events (
        id VARCHAR PRIMARY KEY,
        code VARCHAR NOT NULL,
        reason VARCHAR,
        event_count BIGINT,
        ms_late BIGINT,
        timeout_ms BIGINT,
        created_at TIMESTAMPTZ NOT NULL
    );
    """,
    # The row filter (scope) of each dataset.
    """
    CREATE TABLE dataset_scopes (
        dataset_id VARCHAR PRIMARY KEY,
        conditions JSON NOT NULL,
        note VARCHAR,
        target_column VARCHAR,
        updated_at TIMESTAMPTZ NOT NULL
    );
    """,
    # Job records (so a restart can tell what it interrupted), the background queue,
    # and the newest data-health figures of each dataset.
    """
    CREATE TABLE job_records (
        id VARCHAR PRIMARY KEY,
        kind VARCHAR NOT NULL,
        label VARCHAR NOT NULL,
        project_id VARCHAR,
        dataset_id VARCHAR,
        writes BOOLEAN NOT NULL DEFAULT false,
        background BOOLEAN NOT NULL DEFAULT false,
        status VARCHAR NOT NULL,
        progress DOUBLE NOT NULL DEFAULT 0,
        message VARCHAR NOT NULL DEFAULT '',
        result JSON,
        error VARCHAR,
        created_at TIMESTAMPTZ NOT NULL,
        started_at TIMESTAMPTZ,
        finished_at TIMESTAMPTZ
    );
    CREATE TABLE enrichment_queue (
        id VARCHAR PRIMARY KEY,
        job_type VARCHAR NOT NULL,
        dataset_id VARCHAR NOT NULL,
        project_id VARCHAR,
        status VARCHAR NOT NULL,
        pending_reason VARCHAR,
        error VARCHAR,
        cancel_requested BOOLEAN NOT NULL DEFAULT false,
        created_at TIMESTAMPTZ NOT NULL,
        started_at TIMESTAMPTZ,
        completed_at TIMESTAMPTZ
    );
    CREATE TABLE data_health (
        dataset_id VARCHAR PRIMARY KEY,
        data_version BIGINT,
        score DOUBLE NOT NULL,
        grade VARCHAR NOT NULL,
        figures JSON NOT NULL,
        computed_at TIMESTAMPTZ NOT NULL
    );
    """,
    # Every dataset's change history. `data_version` rises with each committed change
    # of a dataset; `next_row_key` is the key the next new row gets (NULL for a dataset
    # imported before tables carried a row key; it is given one when first read).
    # `dataset_ops` is the operation log, `dataset_versions` the named exact copies.
    """
    ALTER TABLE datasets ADD COLUMN data_version BIGINT DEFAULT 0;
    ALTER TABLE datasets ADD COLUMN next_row_key BIGINT;
    CREATE TABLE dataset_ops (
        op_id VARCHAR PRIMARY KEY,
        dataset_id VARCHAR NOT NULL,
        seq INTEGER NOT NULL,
        op VARCHAR NOT NULL,
        params JSON,
        actor VARCHAR NOT NULL,
        actor_label VARCHAR,
        applied_at TIMESTAMPTZ NOT NULL,
        undone BOOLEAN NOT NULL DEFAULT false,
        is_base BOOLEAN NOT NULL DEFAULT false,
        batch_id VARCHAR,
        rows_before BIGINT,
        rows_after BIGINT,
        cols_before INTEGER,
        cols_after INTEGER,
        sentence VARCHAR,
        renames JSON,
        inverse JSON,
        first_key BIGINT,
        snapshot_table VARCHAR,
        column_meta_after JSON,
        UNIQUE (dataset_id, seq)
    );
    CREATE TABLE dataset_versions (
        id VARCHAR PRIMARY KEY,
        dataset_id VARCHAR NOT NULL,
        label VARCHAR NOT NULL,
        op_id VARCHAR,
        table_name VARCHAR NOT NULL,
        rows BIGINT,
        cols INTEGER,
        column_meta JSON,
        created_at TIMESTAMPTZ NOT NULL
    );
    """,
    # The project journal behind History: one plain sentence per change, newest first.
    """
    CREATE TABLE project_journal (
        id VARCHAR PRIMARY KEY,
        project_id VARCHAR NOT NULL,
        kind VARCHAR NOT NULL,
        happened_at TIMESTAMPTZ NOT NULL,
        sentence VARCHAR NOT NULL,
        dataset_name VARCHAR,
        link VARCHAR,
        methods_link VARCHAR
    );
    -- What the factor and pattern finders verified; `support_n` is how many
    -- individuals an insight rests on, for the data agreements' small-cell rule.
    CREATE TABLE insights (
        id VARCHAR PRIMARY KEY,
        project_id VARCHAR NOT NULL,
        dataset_id VARCHAR NOT NULL,
        dataset_name VARCHAR,
        kind VARCHAR NOT NULL,
        title VARCHAR NOT NULL,
        detail VARCHAR,
        support_n BIGINT,
        verified_at TIMESTAMPTZ NOT NULL,
        created_at TIMESTAMPTZ NOT NULL
    );
    """,
    # Each dataset's recorded health scores, with what led to each.
    """
    CREATE TABLE data_health_history (
        id VARCHAR PRIMARY KEY,
        dataset_id VARCHAR NOT NULL,
        data_version BIGINT,
        score DOUBLE NOT NULL,
        grade VARCHAR NOT NULL,
        triggered_by VARCHAR NOT NULL,
        computed_at TIMESTAMPTZ NOT NULL
    );
    """,
    # Uploaded files: where the untouched copy lives, the import group its sheets came
    # in, and every sheet or table the file holds, imported or not; a dataset's summary.
    """
    ALTER TABLE files ADD COLUMN stored_path VARCHAR;
    ALTER TABLE files ADD COLUMN import_group VARCHAR;
    ALTER TABLE datasets ADD COLUMN summary VARCHAR;
    CREATE TABLE file_sheets (
        file_id VARCHAR NOT NULL,
        sheet_name VARCHAR NOT NULL,
        sheet_index INTEGER NOT NULL,
        kind VARCHAR,
        status VARCHAR,
        hidden BOOLEAN NOT NULL DEFAULT false,
        row_count BIGINT,
        col_count INTEGER,
        PRIMARY KEY (file_id, sheet_name)
    );
    """,
    # Falls of watched metrics, as the alert check found them: the digest reports them.
    """
    CREATE TABLE watch_drops (
        id VARCHAR PRIMARY KEY,
        kind VARCHAR NOT NULL,
        dataset_id VARCHAR NOT NULL,
        dataset_name VARCHAR,
        project_id VARCHAR,
        from_score DOUBLE,
        to_score DOUBLE,
        found_at TIMESTAMPTZ NOT NULL
    );
    """,
    # Links between the datasets of a project: what discovery proposed, what the user
    # confirmed (and what the confirm built, hid or labelled), what they turned down.
    """
    CREATE TABLE dataset_links (
        id VARCHAR PRIMARY KEY,
        project_id VARCHAR NOT NULL,
        signature VARCHAR NOT NULL,
        kind VARCHAR NOT NULL,
        status VARCHAR NOT NULL,
        tier VARCHAR,
        dataset_id VARCHAR NOT NULL,
        other_dataset_id VARCHAR,
        members JSON,
        base_col VARCHAR,
        other_col VARCHAR,
        message VARCHAR,
        containment DOUBLE,
        footprint_bytes BIGINT,
        params JSON,
        result_dataset_id VARCHAR,
        hidden_dataset_id VARCHAR,
        applied JSON,
        source_versions JSON,
        override_budget BOOLEAN NOT NULL DEFAULT false,
        created_at TIMESTAMPTZ NOT NULL,
        updated_at TIMESTAMPTZ NOT NULL,
        confirmed_at TIMESTAMPTZ,
        UNIQUE (project_id, signature)
    );
    """,
    # What the files page shows of a dataset beyond its rows: the dataset it was saved
    # as a copy of, its import alerts; a project's profile and watched folder, with the
    # files the watcher has already taken in.
    """
    ALTER TABLE datasets ADD COLUMN derived_from VARCHAR;
    ALTER TABLE datasets ADD COLUMN validation JSON;
    ALTER TABLE projects ADD COLUMN profile VARCHAR DEFAULT 'general';
    CREATE TABLE watch_folders (
        project_id VARCHAR PRIMARY KEY,
        folder_path VARCHAR NOT NULL,
        started_at TIMESTAMPTZ NOT NULL,
        checked_at TIMESTAMPTZ,
        skipped_count INTEGER NOT NULL DEFAULT 0,
        skipped_extensions JSON,
        unreadable_count INTEGER NOT NULL DEFAULT 0
    );
    CREATE TABLE watch_folder_seen (
        project_id VARCHAR NOT NULL,
        path VARCHAR NOT NULL,
        size_bytes BIGINT,
        modified_at DOUBLE,
        file_id VARCHAR,
        outcome VARCHAR NOT NULL,
        seen_at TIMESTAMPTZ NOT NULL,
        PRIMARY KEY (project_id, path)
    );
    """,
    # The last scan for personal identifiers per dataset: flags and counts, no values.
    """
    CREATE TABLE pii_scans (
        dataset_id VARCHAR PRIMARY KEY,
        data_version BIGINT,
        scanned_at TIMESTAMPTZ NOT NULL,
        columns_scanned INTEGER NOT NULL,
        columns_flagged INTEGER NOT NULL,
        flags JSON NOT NULL
    );
    """,
    # How a category mapping reads (binary, ordinal, nominal), whether it needs a look
    # and why it was chosen; the columns that together identify one record, their last
    # check; question blocks the user split by name.
    """
    CREATE TABLE encoding_details (
        dataset_id VARCHAR NOT NULL,
        column_name VARCHAR NOT NULL,
        encoding_type VARCHAR,
        needs_review BOOLEAN NOT NULL DEFAULT false,
        llm_reasoning VARCHAR,
        PRIMARY KEY (dataset_id, column_name)
    );
    CREATE TABLE record_keys (
        id VARCHAR PRIMARY KEY,
        dataset_id VARCHAR NOT NULL,
        columns JSON NOT NULL,
        label VARCHAR,
        created_at TIMESTAMPTZ NOT NULL
    );
    CREATE TABLE record_key_checks (
        dataset_id VARCHAR PRIMARY KEY,
        results JSON NOT NULL,
        checked_at TIMESTAMPTZ NOT NULL
    );
    CREATE TABLE battery_splits (
        dataset_id VARCHAR NOT NULL,
        columns_key VARCHAR NOT NULL,
        columns JSON NOT NULL,
        created_at TIMESTAMPTZ NOT NULL,
        PRIMARY KEY (dataset_id, columns_key)
    );
    """,
    # How a source file is followed on disk and written back to, and the settings each
    # sheet was last read with.
    """
    ALTER TABLE files ADD COLUMN tracking_enabled BOOLEAN DEFAULT true;
    ALTER TABLE files ADD COLUMN refresh_mode VARCHAR DEFAULT 'manual';
    ALTER TABLE files ADD COLUMN schema_change_policy VARCHAR DEFAULT 'hold';
    ALTER TABLE files ADD COLUMN schema_prompt_approvals INTEGER DEFAULT 0;
    ALTER TABLE files ADD COLUMN nudge_declines INTEGER DEFAULT 0;
    ALTER TABLE files ADD COLUMN writeback_overwrite BOOLEAN DEFAULT false;
    ALTER TABLE file_sheets ADD COLUMN import_settings VARCHAR;
    """,
    # A demo's precomputed results, kept once per dataset; the question sets of a
    # dataset; and what an insight's number is.
    """
    CREATE TABLE demo_artifacts (
        dataset_id VARCHAR PRIMARY KEY,
        demo_id VARCHAR NOT NULL,
        level VARCHAR NOT NULL,
        artifacts JSON NOT NULL,
        seeded_at TIMESTAMPTZ NOT NULL
    );
    CREATE TABLE question_sets (
        id VARCHAR PRIMARY KEY,
        project_id VARCHAR NOT NULL,
        dataset_id VARCHAR NOT NULL,
        position INTEGER NOT NULL,
        name VARCHAR NOT NULL,
        questions JSON NOT NULL,
        created_at TIMESTAMPTZ NOT NULL
    );
    ALTER TABLE insights ADD COLUMN evidence VARCHAR;
    ALTER TABLE insights ADD COLUMN effect DOUBLE;
    ALTER TABLE insights ADD COLUMN effect_measure VARCHAR;
    """,
    # Each dataset's newest deep profile; the user's own themes for text answers and
    # which answers (by row key) carry each theme.
    """
    CREATE TABLE deep_profiles (
        dataset_id VARCHAR PRIMARY KEY,
        data_version BIGINT,
        profile JSON NOT NULL,
        computed_at TIMESTAMPTZ NOT NULL
    );
    CREATE TABLE text_themes (
        id VARCHAR PRIMARY KEY,
        dataset_id VARCHAR NOT NULL,
        name VARCHAR NOT NULL,
        definition VARCHAR,
        created_at TIMESTAMPTZ NOT NULL
    );
    CREATE TABLE text_theme_tags (
        dataset_id VARCHAR NOT NULL,
        column_name VARCHAR NOT NULL,
        row_key BIGINT NOT NULL,
        theme_id VARCHAR NOT NULL,
        tagged_at TIMESTAMPTZ NOT NULL,
        PRIMARY KEY (dataset_id, column_name, row_key, theme_id)
    );
    """,
    # Facts kept per column carry no key constraint. A column's facts move with its name
    # when it is renamed, and back on an undo or a restore; with a key on the name,
    # taking a name back fails while any read that began before it was given up is
    # still open (the database keeps the old entry for that reader). The code that
    # writes them keeps one entry per key instead.
    """
    CREATE TABLE column_meta__unkeyed (dataset_id VARCHAR NOT NULL, column_name VARCHAR NOT NULL,
        "position" INTEGER NOT NULL, dtype VARCHAR, display_name VARCHAR, classification VARCHAR,
        description VARCHAR, description_stale BOOLEAN NOT NULL DEFAULT false, unit VARCHAR,
        notes VARCHAR, hidden BOOLEAN NOT NULL DEFAULT false,
        orven_written BOOLEAN NOT NULL DEFAULT false, indicator_family VARCHAR,
        measurement_level VARCHAR, level_source VARCHAR);
    INSERT INTO column_meta__unkeyed SELECT dataset_id, column_name, "position", dtype,
        display_name, classification, description, description_stale, unit, notes, hidden,
        orven_written, indicator_family, measurement_level, level_source FROM column_meta;
    DROP TABLE column_meta;
    ALTER TABLE column_meta__unkeyed RENAME TO column_meta;
    CREATE TABLE value_labels__unkeyed (dataset_id VARCHAR NOT NULL,
        column_name VARCHAR NOT NULL, "value" VARCHAR NOT NULL, "label" VARCHAR NOT NULL);
    INSERT INTO value_labels__unkeyed SELECT dataset_id, column_name, "value", "label"
        FROM value_labels;
    DROP TABLE value_labels;
    ALTER TABLE value_labels__unkeyed RENAME TO value_labels;
    CREATE TABLE encodings__unkeyed (dataset_id VARCHAR NOT NULL, column_name VARCHAR NOT NULL,
        "mapping" JSON NOT NULL, is_stale BOOLEAN NOT NULL DEFAULT false,
        approved BOOLEAN NOT NULL DEFAULT false, created_at TIMESTAMPTZ NOT NULL);
    INSERT INTO encodings__unkeyed SELECT dataset_id, column_name, "mapping", is_stale, approved,
        created_at FROM encodings;
    DROP TABLE encodings;
    ALTER TABLE encodings__unkeyed RENAME TO encodings;
    CREATE TABLE encoding_details__unkeyed (dataset_id VARCHAR NOT NULL,
        column_name VARCHAR NOT NULL, encoding_type VARCHAR,
        needs_review BOOLEAN NOT NULL DEFAULT false, llm_reasoning VARCHAR);
    INSERT INTO encoding_details__unkeyed SELECT dataset_id, column_name, encoding_type,
        needs_review, llm_reasoning FROM encoding_details;
    DROP TABLE encoding_details;
    ALTER TABLE encoding_details__unkeyed RENAME TO encoding_details;
    CREATE TABLE text_theme_tags__unkeyed (dataset_id VARCHAR NOT NULL,
        column_name VARCHAR NOT NULL, row_key BIGINT NOT NULL, theme_id VARCHAR NOT NULL,
        tagged_at TIMESTAMPTZ NOT NULL);
    INSERT INTO text_theme_tags__unkeyed SELECT dataset_id, column_name, row_key, theme_id,
        tagged_at FROM text_theme_tags;
    DROP TABLE text_theme_tags;
    ALTER TABLE text_theme_tags__unkeyed RENAME TO text_theme_tags;
    """,
    # The reply to each batch of grid changes, so a batch sent again is not applied twice.
    """
    CREATE TABLE sheet_batches (
        dataset_id VARCHAR NOT NULL,
        batch_id VARCHAR NOT NULL,
        reply JSON NOT NULL,
        applied_at TIMESTAMPTZ NOT NULL,
        PRIMARY KEY (dataset_id, batch_id)
    );
    """,
    # Each project's Results document (kept result tables, saved against a version so
    # that two windows never lose each other's additions) and the dashboard boards.
    """
    CREATE TABLE results_documents (
        project_id VARCHAR PRIMARY KEY,
        entries VARCHAR NOT NULL,
        version BIGINT NOT NULL,
        updated_at TIMESTAMPTZ NOT NULL
    );
    CREATE TABLE dashboards (
        id VARCHAR PRIMARY KEY,
        project_id VARCHAR NOT NULL,
        dataset_id VARCHAR,
        name VARCHAR NOT NULL,
        is_default BOOLEAN NOT NULL DEFAULT false,
        used_llm BOOLEAN,
        panels VARCHAR NOT NULL,
        version BIGINT NOT NULL,
        created_at TIMESTAMPTZ NOT NULL,
        updated_at TIMESTAMPTZ NOT NULL
    );
    """,
    # The statistics log keeps what its list shows of each run: the test, its p-value and
    # effect size, and the dataset version the run saw (its freshness is judged by it).
    """
    ALTER TABLE stats_runs ADD COLUMN test_type VARCHAR;
    ALTER TABLE stats_runs ADD COLUMN p_value DOUBLE;
    ALTER TABLE stats_runs ADD COLUMN effect_size DOUBLE;
    ALTER TABLE stats_runs ADD COLUMN effect_kind VARCHAR;
    ALTER TABLE stats_runs ADD COLUMN dataset_version VARCHAR;
    ALTER TABLE stats_runs ADD COLUMN ran_at TIMESTAMPTZ;
    ALTER TABLE stats_runs ADD COLUMN carried_from_refresh BOOLEAN DEFAULT false;
    UPDATE stats_runs SET test_type = test, ran_at = created_at, carried_from_refresh = false;
    """,
    # Chat: each question and its answer, and the columns unverified answers missed.
    """
    CREATE TABLE chat_turns (
        id VARCHAR PRIMARY KEY,
        project_id VARCHAR,
        dataset_id VARCHAR NOT NULL,
        question VARCHAR NOT NULL,
        answer VARCHAR NOT NULL,
        routed_to VARCHAR,
        verified BOOLEAN,
        fields VARCHAR NOT NULL,
        created_at TIMESTAMPTZ NOT NULL
    );
    CREATE TABLE chat_audit_columns (
        dataset_id VARCHAR NOT NULL,
        column_name VARCHAR NOT NULL,
        times BIGINT NOT NULL,
        last_at TIMESTAMPTZ NOT NULL,
        PRIMARY KEY (dataset_id, column_name)
    );
    """,
    # Question sets of the Settings area: sets made by hand belong to a project, not a
    # dataset; each finished run keeps its answers and the values they were computed from.
    """
    ALTER TABLE question_sets ALTER COLUMN dataset_id DROP NOT NULL;
    ALTER TABLE question_sets ADD COLUMN description VARCHAR;
    CREATE TABLE question_set_runs (
        id VARCHAR PRIMARY KEY,
        set_id VARCHAR NOT NULL,
        dataset_id VARCHAR,
        dataset_name VARCHAR NOT NULL,
        origin_device_label VARCHAR,
        answers JSON NOT NULL,
        created_at TIMESTAMPTZ NOT NULL
    );
    """,
    # Patterns: group discovery results per dataset version and request, the pair
    # scan of each dataset, and the user's notes on pairs.
    """
    CREATE TABLE signal_results (
        dataset_id VARCHAR NOT NULL,
        request_key VARCHAR NOT NULL,
        data_version BIGINT,
        quality VARCHAR NOT NULL,
        result VARCHAR NOT NULL,
        generated_at TIMESTAMPTZ NOT NULL,
        PRIMARY KEY (dataset_id, request_key)
    );
    CREATE TABLE pair_scans (
        dataset_id VARCHAR PRIMARY KEY,
        data_version BIGINT,
        result VARCHAR NOT NULL,
        generated_at TIMESTAMPTZ NOT NULL
    );
    CREATE TABLE pair_notes (
        id VARCHAR PRIMARY KEY,
        dataset_name VARCHAR NOT NULL,
        project_id VARCHAR,
        insight_type VARCHAR NOT NULL,
        col_a VARCHAR NOT NULL,
        col_b VARCHAR,
        note VARCHAR NOT NULL,
        updated_at TIMESTAMPTZ NOT NULL
    );
    """,
    # clean: the suspect-answer audit of outcome columns, its runs and the rows it doubts.
    """
    CREATE TABLE label_audit_runs (
        dataset_id VARCHAR PRIMARY KEY,
        data_version BIGINT NOT NULL,
        state VARCHAR NOT NULL,
        job_id VARCHAR,
        error VARCHAR,
        started_at TIMESTAMPTZ NOT NULL,
        finished_at TIMESTAMPTZ
    );
    CREATE TABLE label_audit_issues (
        id VARCHAR PRIMARY KEY,
        dataset_id VARCHAR NOT NULL,
        data_version BIGINT NOT NULL,
        outcome_column VARCHAR NOT NULL,
        row_key BIGINT NOT NULL,
        row_index BIGINT NOT NULL,
        recorded_label VARCHAR,
        suggested_label VARCHAR NOT NULL,
        class_probs VARCHAR NOT NULL,
        similar_count BIGINT NOT NULL,
        similar_agree_count BIGINT NOT NULL,
        reason VARCHAR NOT NULL,
        status VARCHAR NOT NULL DEFAULT 'active',
        decided_at TIMESTAMPTZ
    );
    """,
    # Charts saved from the Charts page, each with the configuration it is drawn from.
    """
    CREATE TABLE saved_charts (
        id VARCHAR PRIMARY KEY,
        project_id VARCHAR NOT NULL,
        name VARCHAR NOT NULL,
        dataset_name VARCHAR,
        dataset_id VARCHAR,
        config VARCHAR NOT NULL,
        config_version BIGINT NOT NULL,
        created_at TIMESTAMPTZ NOT NULL,
        updated_at TIMESTAMPTZ NOT NULL
    );
    """,
    # Predict: saved models with their scores and held-out rows, and the long model
    # searches with every finished trial, so a search survives a restart.
    """
    CREATE TABLE automl_models (
        id VARCHAR PRIMARY KEY,
        dataset_id VARCHAR NOT NULL,
        project_id VARCHAR,
        target_column VARCHAR NOT NULL,
        feature_columns VARCHAR NOT NULL,
        task_type VARCHAR NOT NULL,
        model_path VARCHAR,
        kind VARCHAR NOT NULL,
        run_id VARCHAR,
        triggered_by VARCHAR NOT NULL,
        data_version BIGINT NOT NULL,
        result VARCHAR NOT NULL,
        trained_at TIMESTAMPTZ NOT NULL
    );
    CREATE TABLE automl_holdout (
        model_id VARCHAR NOT NULL,
        row_number BIGINT NOT NULL,
        fold INTEGER,
        actual VARCHAR,
        predicted VARCHAR
    );
    CREATE TABLE deep_runs (
        id VARCHAR PRIMARY KEY,
        dataset_id VARCHAR NOT NULL,
        project_id VARCHAR,
        target_column VARCHAR NOT NULL,
        feature_columns VARCHAR NOT NULL,
        status VARCHAR NOT NULL,
        config VARCHAR NOT NULL,
        stages VARCHAR NOT NULL,
        current_stage VARCHAR,
        progress DOUBLE NOT NULL DEFAULT 0,
        leaderboard VARCHAR NOT NULL,
        champion VARCHAR,
        champion_model_id VARCHAR,
        last_error VARCHAR,
        error_hint VARCHAR,
        resumable BOOLEAN NOT NULL DEFAULT true,
        decision VARCHAR,
        notice VARCHAR,
        data_version BIGINT NOT NULL,
        created_at TIMESTAMPTZ NOT NULL,
        updated_at TIMESTAMPTZ NOT NULL
    );
    CREATE TABLE deep_trials (
        run_id VARCHAR NOT NULL,
        family VARCHAR NOT NULL,
        number INTEGER NOT NULL,
        params VARCHAR NOT NULL,
        fold_scores VARCHAR NOT NULL,
        score DOUBLE,
        finished_at TIMESTAMPTZ NOT NULL,
        PRIMARY KEY (run_id, family, number)
    );
    """,
    # Chat: answers the user pinned, and the summaries of earlier chat sessions.
    """
    CREATE TABLE chat_pins (
        id VARCHAR PRIMARY KEY,
        project_id VARCHAR,
        dataset_id VARCHAR NOT NULL,
        fields VARCHAR NOT NULL,
        pinned_at TIMESTAMPTZ NOT NULL
    );
    CREATE TABLE chat_memory (
        id VARCHAR PRIMARY KEY,
        project_id VARCHAR NOT NULL,
        dataset_name VARCHAR NOT NULL,
        summary VARCHAR NOT NULL,
        created_at TIMESTAMPTZ NOT NULL
    );
    """,
    # Dashboards: indicators (a named target on a dataset's column, measured live).
    """
    CREATE TABLE indicators (
        id VARCHAR PRIMARY KEY,
        project_id VARCHAR NOT NULL,
        dataset_id VARCHAR NOT NULL,
        name VARCHAR NOT NULL,
        definition VARCHAR,
        unit VARCHAR,
        column_name VARCHAR NOT NULL,
        metric_kind VARCHAR NOT NULL,
        baseline_value DOUBLE,
        target_value DOUBLE,
        direction VARCHAR NOT NULL,
        created_at TIMESTAMPTZ NOT NULL
    );
    """,    # Experiments: adaptive experiments with their runs and constraints, and planned
    # designs with their run sheets.
    """
    CREATE TABLE experiments (
        id VARCHAR PRIMARY KEY,
        project_id VARCHAR,
        dataset_id VARCHAR NOT NULL,
        name VARCHAR NOT NULL,
        outcome_column VARCHAR NOT NULL,
        direction VARCHAR NOT NULL,
        outcome_levels VARCHAR,
        factors VARCHAR NOT NULL,
        constants VARCHAR NOT NULL,
        seed BIGINT NOT NULL,
        created_at TIMESTAMPTZ NOT NULL,
        updated_at TIMESTAMPTZ NOT NULL
    );
    CREATE TABLE experiment_trials (
        id VARCHAR PRIMARY KEY,
        experiment_id VARCHAR NOT NULL,
        params VARCHAR NOT NULL,
        outcome DOUBLE NOT NULL,
        outcome_label VARCHAR,
        source VARCHAR NOT NULL,
        constants VARCHAR NOT NULL,
        created_at TIMESTAMPTZ NOT NULL
    );
    CREATE TABLE experiment_constraints (
        id VARCHAR PRIMARY KEY,
        experiment_id VARCHAR NOT NULL,
        conditions VARCHAR NOT NULL,
        note VARCHAR,
        created_at TIMESTAMPTZ NOT NULL
    );
    CREATE TABLE experiment_suggestions (
        id VARCHAR PRIMARY KEY,
        experiment_id VARCHAR NOT NULL,
        params VARCHAR NOT NULL,
        created_at TIMESTAMPTZ NOT NULL
    );
    CREATE TABLE experiment_designs (
        id VARCHAR PRIMARY KEY,
        project_id VARCHAR,
        dataset_id VARCHAR NOT NULL,
        name VARCHAR NOT NULL,
        design_type VARCHAR NOT NULL,
        factors VARCHAR NOT NULL,
        n_replicates INTEGER NOT NULL,
        n_blocks INTEGER NOT NULL,
        seed BIGINT NOT NULL,
        details VARCHAR NOT NULL,
        outcome_column VARCHAR,
        direction VARCHAR,
        created_at TIMESTAMPTZ NOT NULL,
        updated_at TIMESTAMPTZ NOT NULL
    );
    CREATE TABLE experiment_design_runs (
        id VARCHAR PRIMARY KEY,
        design_id VARCHAR NOT NULL,
        run_order INTEGER NOT NULL,
        block INTEGER,
        replicate INTEGER NOT NULL,
        params VARCHAR NOT NULL,
        outcome DOUBLE
    );
    """,
    # The project glossary: the researcher's shorthand, read by chat.
    """
    CREATE TABLE project_glossary (
        project_id VARCHAR NOT NULL,
        term VARCHAR NOT NULL,
        meaning VARCHAR NOT NULL,
        created_at TIMESTAMPTZ NOT NULL
    );
    """,
    # Charts area: how long each chat answer took and whether it failed, for the
    # performance panel (the timing only: never the question or the answer).
    """
    CREATE TABLE answer_timings (
        kind VARCHAR NOT NULL,
        started_at TIMESTAMPTZ NOT NULL,
        elapsed_ms DOUBLE NOT NULL,
        failed BOOLEAN NOT NULL
    );
    """,
    # Settings-privacy area: the network-activity list names each destination in words.
    """
    ALTER TABLE egress_log ADD COLUMN destination_label VARCHAR;
    """,
    # Chat area: the search index, one vector per indexed row of a dataset's version.
    """
    CREATE TABLE chat_row_vectors (
        dataset_id VARCHAR NOT NULL,
        data_version VARCHAR NOT NULL,
        model VARCHAR NOT NULL,
        row_key BIGINT NOT NULL,
        vec FLOAT[] NOT NULL
    );
    """,
    # Maint area: a column description that background enrichment wrote is a guess
    # until the user confirms it; the data dictionary leaves it out unless asked. Items
    # shared through sync bundles: the local id each sync id maps to, a fingerprint of
    # the details last seen, when they last changed, and when the item was deleted here.
    """
    ALTER TABLE column_meta ADD COLUMN description_unreviewed BOOLEAN DEFAULT false;
    CREATE TABLE sync_items (
        kind VARCHAR NOT NULL,
        sync_id VARCHAR NOT NULL,
        local_id VARCHAR NOT NULL,
        fingerprint VARCHAR NOT NULL,
        updated_at TIMESTAMPTZ NOT NULL,
        deleted_at TIMESTAMPTZ
    );
    """,
    # Patterns area: the local model's verdict on each pair of a pair scan (true when
    # the pair only restates what its columns mean), so it is asked once per scan.
    """
    CREATE TABLE pair_screening (
        dataset_id VARCHAR NOT NULL,
        scanned_at VARCHAR NOT NULL,
        pair_id VARCHAR NOT NULL,
        restates BOOLEAN NOT NULL,
        PRIMARY KEY (dataset_id, scanned_at, pair_id)
    );
    """,
]


def migration_name(script: str) -> str:
    """A step as the user is told of it: its first statement, shortened."""
    first = " ".join(script.split()).split(";")[0]
    return first[:80]


def migrate(conn: duckdb.DuckDBPyConnection, failures: list[dict[str, str]] | None = None) -> int:
    """Applies the steps not applied yet and answers the version reached. A step that
    fails is rolled back and the steps after it are not tried: the database stays at
    the earlier version and the app runs on it. With `failures`, the failed step is
    reported there instead of raised."""
    conn.execute("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)")
    # fetchall, not fetchone: a result left half-read keeps its transaction open on this
    # connection, and every checkpoint after it is refused (or waits) while it is.
    [row] = conn.execute("SELECT max(version) FROM schema_version").fetchall()
    current = row[0] or 0
    if current == 0 and _all_at_once(conn):
        return len(MIGRATIONS)
    for version, script in list(enumerate(MIGRATIONS, start=1))[current:]:
        error = _in_one_transaction(conn, [(version, script)])
        if error is not None:
            if failures is None:
                raise error
            failures.append({"step": f"{version}: {migration_name(script)}",
                             "error": str(error).splitlines()[0]})
            return current
        current = version
    return current


def _all_at_once(conn: duckdb.DuckDBPyConnection) -> bool:
    """A new database gets every step in one transaction: one commit instead of one per
    step takes some 40 ms off a first start. When a step fails nothing is kept, and the
    caller goes step by step to keep the steps before it and name the one that failed."""
    return _in_one_transaction(conn, enumerate(MIGRATIONS, start=1)) is None


def _in_one_transaction(conn: duckdb.DuckDBPyConnection,
                        steps: Iterable[tuple[int, str]]) -> duckdb.Error | None:
    """Applies `steps` (version, script) and records their versions, all or none: the
    engine's error when one failed and all were rolled back."""
    conn.execute("BEGIN TRANSACTION")
    try:
        for version, script in steps:
            conn.execute(script)
            # A literal, not a bound parameter: binding one makes DuckDB 1.4 import
            # pandas, which start-up must not wait for.
            conn.execute(f"INSERT INTO schema_version VALUES ({int(version)})")
    except duckdb.Error as exc:
        conn.execute("ROLLBACK")
        return exc
    except BaseException:
        conn.execute("ROLLBACK")
        raise
    conn.execute("COMMIT")
    return None


_TABLE_STATEMENT = re.compile(r"CREATE TABLE (?:IF NOT EXISTS )?(\w+)|DROP TABLE (?:IF EXISTS )?(\w+)"
                              r"|ALTER TABLE (\w+) RENAME TO (\w+)")


def core_tables(version: int) -> list[str]:
    """The tables the steps up to `version` leave: made, renamed, or not dropped since."""
    names: list[str] = []
    for script in MIGRATIONS[:version]:
        for made, dropped, old, new in _TABLE_STATEMENT.findall(script):
            if made:
                names.append(made)
            elif dropped and dropped in names:
                names.remove(dropped)
            elif old in names:
                names[names.index(old)] = new
    return names
