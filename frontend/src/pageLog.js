// The shared page logger, compiled into the panel's own script: log lines go to the console and the application
// log, uncaught errors become crash reports.
import '../public/log.js';

export const logger = globalThis.__LarkspurnoteLogger.logger;
export const installGlobalErrorHandlers = globalThis.__LarkspurnoteLogger.installGlobalErrorHandlers;
